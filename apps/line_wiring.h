// What each COM port is wired to, from KVR7_COM1 / KVR7_COM2:
//   sim                 the built-in simulator, in-process, on the program's clock (KVR7_SIM)
//   /dev/...            a serial device (termios), opened exclusively
//   tcp://HOST:PORT     raw bytes over TCP
//   rfc2217://HOST:PORT a network serial server that carries speed, RTS/DTR and CTS
// KVR7_TRACE=FILE wraps whichever line in a readable record of every byte and signal change.
// Unset: COM1 is /dev/ttyS0, COM2 /dev/ttyS1.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/line.h"

namespace kvr7 {

struct WiredLine {
  std::unique_ptr<Line> line;  // nullptr when it could not be opened
  std::string description;     // what the port is wired to, e.g. "/dev/ttyUSB0" or "sim"
  std::string error;           // why it could not be opened: "<device>: <reason>"
  // What the user is told when the line is opened, "" for nothing: a fault line names its seed
  // and options so that a failing run can be repeated exactly.
  std::string notice;
};

// Opens the line of port (1 or 2).
WiredLine wireLine(int port, const Environment& env, const Clock& clock);

}  // namespace kvr7
