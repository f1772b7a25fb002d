// The system commands of kvr7c ("?", "!", "K", "Z") and the yes/no questions every command asks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/controller.h"

namespace kvr7 {

void showCommandList(Controller& c);  // "?"
// The "*File command" lines of that list: each kind's load and save command, two to a line.
std::vector<std::string> fileCommandListing();
void runDosShell(Controller& c);  // "!"
// "K": shows the first word of text (or "Hit any key") and waits for a key: ESC gives 0x34,
// any other key ResultReported.
ResultCode pauseCommand(Controller& c, std::string_view text);
ResultCode buzzerCommand(Controller& c);  // "Z"

// One answer line from standard input: true for an empty line or one beginning with Y or y.  The
// end of standard input is no.
bool readYesNo(Controller& c);
// "  Set parameter OK? (Y/N)-->" and the answer.
bool confirmParameters(Controller& c);

}  // namespace kvr7
