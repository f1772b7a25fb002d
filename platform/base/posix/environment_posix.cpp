/*
 * Fills entries_ from environ, in order, up to its closing null pointer.
 */
#include <unistd.h>

#include "platform/base/environment.h"

namespace kvr7 {

ProcessEnvironment::ProcessEnvironment() {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries_.emplace_back(*e);
}

}  // namespace kvr7
