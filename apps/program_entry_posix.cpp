/*
 * Arguments count as UTF-8 only when the output code page is UTF-8.
 */
#include "apps/program_entry.h"

namespace kvr7 {

bool argumentsAreUtf8(OutputCodepage codepage) {
  return codepage == OutputCodepage::Utf8;
}

}  // namespace kvr7
