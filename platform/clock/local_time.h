// The local calendar time of a moment, as the system's time zone has it.
#pragma once

#include <ctime>

namespace kvr7 {

// False when the system cannot say (out is then left as it was).
bool localTimeOf(std::time_t moment, std::tm& out);

}  // namespace kvr7
