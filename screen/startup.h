// The main routine of kvr7: banner, Windows check, the window engine, KVR7.SET and KVR7.DEV,
// options, the link to the programmer, the saved settings, the critical-error handler, the main
// screen and menu, and the shutdown in reverse order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/silent_port.h"
#include "messages/message_table.h"
#include "platform/base/environment.h"
#include "platform/base/status.h"
#include "screen/data_directory.h"
#include "screen/frame.h"
#include "screen/main_menu.h"

namespace kvr7 {

struct StartOptions {
  bool useSecondPort = false;
  std::uint16_t baudRate = 9600;
};

// Reads the options from left to right: -P/-p second port, -Sn/-sn start speed (4800, 9600,
// 19200 or 38400; each accepted one prints its message, the last counts).  Arguments that do
// not begin with "-" and other letters are ignored.  False (after its message) for a speed that
// is not accepted.
bool readOptions(const std::vector<std::string>& arguments, StartOptions& options,
                 Console& console);

// The current drive and directory as the dialogs keep them: "C:" and "\WORK\" (a lone backslash
// at the root).
void splitCurrentDirectory(Dos& dos, std::string& drive, std::string& directory);

// What the main routine needs besides the frame.
struct StartupParts {
  const Environment& env;
  EngineClient& engine;
  // AL after the multiplex interrupt 2Fh with AX = 1600h (3: Windows 3.x, 4: Windows 95).
  std::function<std::uint8_t()> windowsCheck;
  // Wires COM port 1 or 2 to its line; else the reason "<device>: <reason>".
  std::function<Status<void>(int port)> wirePort;
  // The English line naming the port after the greeting failed with a communication error
  // ("COM1 (/dev/ttyUSB0, 9600 baud): no answer ..."); "" or empty when not known.
  SilentPortDescriber describeSilentPort;
  MenuFunctions functions;
};

// The English line after a start-up failure shown as shownUtf8, on standard error, when hints are
// wanted (KVR7_HINTS, the locale) and the table of messages knows it.
void explainStartFailure(Frame& frame, const Environment& env, std::string_view shownUtf8);
void explainStartFailure(Frame& frame, const Environment& env, MessageId message);

// The whole run; the exit code (0 after a normal end, 1 after a failed start).
int runKvr7(Frame& frame, StartupParts& parts, const std::vector<std::string>& arguments);

}  // namespace kvr7
