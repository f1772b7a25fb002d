// The main routine of kvr7c: options, start-up, the command loop and the dispatcher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/controller.h"

namespace kvr7 {

// What executeCommand asks of the loop.
inline constexpr int kGoOn = 0, kQuit = 1, kStopRun = -1;

// Reads the options (-P, -S, "@" response file) of the program arguments into c.options; an
// argument that is neither is a command and is left for the loop.  A bad rate or a response file
// that cannot be read is reported on standard error; the result is then false.
bool parseOptions(Controller& c, const std::vector<std::string>& arguments);

// The number of arguments that begin neither with "-" nor with "@".
int countCommandArguments(const std::vector<std::string>& arguments);

// Runs one command line (ending with "\n"): kGoOn, kQuit or kStopRun.
int executeCommand(Controller& c, std::string_view commandText);

// The next command of the response file into commandText (ending with "\n"): 0 a command, 1 the
// file cannot be opened, 2 its end, 3 a read failed before the end (the file is then closed).  A
// line longer than kCommandLength characters is not split: the rest of it is passed over and
// commandText is left empty, which the loop reports as a command error.
int readResponseCommand(Controller& c, std::string& commandText);

// The whole program after the PC is built: options, port, greeting, the loop.  Returns the exit
// status (0 after Q or the end of standard input, 1 after any failure).
int runKvr7c(Controller& c, const std::vector<std::string>& arguments);

// "Kavrin-7 Controler V1.02" with the notice of this build.
void showBanner(Controller& c);

}  // namespace kvr7
