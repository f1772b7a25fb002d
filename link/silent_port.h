// What a front end asks of its port after a communication error, to name the port in English
// ("COM1 (/dev/ttyUSB0, 9600 baud): no answer ..."): the program's wiring answers it.
#pragma once

#include <functional>
#include <string>

namespace kvr7 {

struct SilentPort {
  bool sendFailed = false;  // the command was not taken (0x1000), not unanswered
  bool atStart = false;     // the greeting failed
  unsigned baud = 0;        // the line speed in use
};

// The English line for the port; "" when the port is not known.
using SilentPortDescriber = std::function<std::string(const SilentPort&)>;

}  // namespace kvr7
