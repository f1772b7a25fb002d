/*
 * Fills the caller's tm through localtime_r, whose null result becomes false.
 */
#include <time.h>

#include "platform/clock/local_time.h"

namespace kvr7 {

bool localTimeOf(std::time_t moment, std::tm& out) {
  return localtime_r(&moment, &out) != nullptr;
}

}  // namespace kvr7
