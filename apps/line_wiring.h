// What each COM port is wired to, from KVR7_COM1 / KVR7_COM2:
//   sim                 the built-in simulator, in-process, on the program's clock (KVR7_SIM)
//   /dev/...            a serial device (termios), opened exclusively
//   tcp://HOST:PORT     raw bytes over TCP
//   rfc2217://HOST:PORT a network serial server that carries speed, RTS/DTR and CTS
//   fault:OPTIONS:LINE  the seeded fault wrapper around any of them
// KVR7_TRACE=FILE wraps whichever line in a readable record of every byte and signal change.
// --port=WIRING on the command line names COM1's wiring in the same words and wins over
// KVR7_COM1; COM2 (-P or KVR7=2) keeps KVR7_COM2.  Unset: COM1 is /dev/ttyS0, COM2 /dev/ttyS1.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/wired_line.h"
#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "platform/lines/line.h"
#include "platform/terminal/console.h"

namespace kvr7 {

// Opens the line of port (1 or 2).  complain hears once of a trace (KVR7_TRACE) that can no
// longer be written: "KVR7_TRACE: <path>: <reason>; ..."; the line goes on without it.
// portOption is the wiring of --port, for COM1; given while COM2 is used, the notice says that
// it does not wire COM2.
WiredLine wireLine(int port, const Environment& env, const Clock& clock,
                   std::function<void(const std::string&)> complain = {},
                   const std::optional<std::string>& portOption = std::nullopt);

// wireLine as the programs use it: a trace that can no longer be written and the notice of the
// line are said on err ("COMn: <notice>"); a line that cannot be opened has its error filled in.
WiredLine wirePortLine(int port, const Environment& env, const Clock& clock, OutputStream& err,
                       const std::optional<std::string>& portOption);

// True for a wiring over the network (tcp://, rfc2217://, or a fault wiring around one): what
// goes away there is the connection, not a device.
bool isNetworkWiring(const std::string& description);

// The port as the user is told of it: "COM1 (/dev/ttyUSB0, 9600 baud)".
std::string portTitle(int port, const std::string& description, unsigned baud);

// The English line for a port whose line went away and is opened again at the next attempt
// (next: "command", "action"): "COM1 (/dev/ttyUSB0): the device went away (<reason>); it is
// opened again at the next command".
std::string goneLineText(int port, const WiredLine& wired, const Line& line,
                         const std::string& next);

// The English line for a port that does not answer, after the communication error: the port,
// what it is wired to, its speed and what went wrong ("no answer from the programmer within
// 33 s").  line is the port's line as it is now (nullptr: none), atStart true when the greeting
// failed; a server that carries CTS and has kept it low from the start adds "?cts=ignore".
// instead, when not empty, names what came in the place of the answer (bytes that were no
// answer, a signal that broke the wait off) and stands for the time waited.
std::string silentPortLine(int port, const WiredLine& wired, Line* line, unsigned baud,
                           unsigned waitLimitMs, bool sendFailed, bool atStart,
                           const std::string& instead = {});

}  // namespace kvr7
