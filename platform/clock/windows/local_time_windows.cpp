/*
 * Fills the caller's tm through localtime_s, destination first, where zero means success.
 */
#include <time.h>

#include "platform/clock/local_time.h"

namespace kvr7 {

bool localTimeOf(std::time_t moment, std::tm& out) {
  return localtime_s(&out, &moment) == 0;
}

}  // namespace kvr7
