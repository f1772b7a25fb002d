// The device commands of kvr7c: T device select, B blank check, W/R/P/V the range operations
// and E erase.  Each takes the text after its command letter (ending with "\n").
#pragma once

#include <string_view>

#include "cli/controller.h"

namespace kvr7 {

ResultCode deviceSelectCommand(Controller& c, std::string_view text);  // T
ResultCode blankCheckCommand(Controller& c, std::string_view text);    // B
// W write, R read, P program, V verify (compare).
ResultCode deviceOperationCommand(Controller& c, char letter, std::string_view text);
ResultCode eraseCommand(Controller& c, std::string_view text);  // E

}  // namespace kvr7
