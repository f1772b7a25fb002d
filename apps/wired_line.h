// A COM port's wiring once it is opened: its line and how the user is told of it.
#pragma once

#include <memory>
#include <string>

#include "platform/lines/line.h"

namespace kvr7 {

struct WiredLine {
  std::unique_ptr<Line> line;  // nullptr when it could not be opened
  std::string description;     // what the port is wired to, e.g. "/dev/ttyUSB0" or "sim"
  // Where the wiring was named: "KVR7_COM1=/dev/ttyUSB0", "--port=sim", or the default device
  // and that nothing else was named.
  std::string origin;
  // Why it could not be opened, as the user is told: "COM1 (<origin>): <reason>", with what to
  // do where the reason points to it; "KVR7_TRACE: ..." for a trace that cannot be written.
  std::string error;
  // What the user is told when the line is opened, "" for nothing: a fault line names its seed
  // and options so that a failing run can be repeated exactly.
  std::string notice;
  // A network serial server that carries CTS (rfc2217:// without ?cts=ignore): a CTS that stays
  // low there is most often a 3-wire cable or a pseudo-terminal behind the server.
  bool serverCarriesCts = false;
};

}  // namespace kvr7
