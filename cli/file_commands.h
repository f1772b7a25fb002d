// The file commands of kvr7c: LH, LS, LB load an image file into the buffer, SH, SS, SB save a
// range of the buffer into one.  Each takes the text after "L" or "S": the kind letter, then the
// fields (ending with "\n").
#pragma once

#include <string_view>

#include "cli/controller.h"

namespace kvr7 {

ResultCode loadCommand(Controller& c, std::string_view text);
ResultCode saveCommand(Controller& c, std::string_view text);

}  // namespace kvr7
