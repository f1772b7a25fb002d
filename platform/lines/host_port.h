// "HOST:PORT" as the network lines and the simulator take it: a name, an IPv4 address, or an
// IPv6 address in brackets ("[::1]:5000"), then a decimal port.
#pragma once

#include <string>

namespace kvr7 {

struct HostPort {
  std::string host;  // without the brackets of an IPv6 address
  std::string port;  // decimal digits
};

// False for text that is not HOST:PORT with a port of 1 to 65535 (0 too when anyPort: a
// listener that takes any free port).
bool splitHostPort(const std::string& text, HostPort* out, bool anyPort = false);

// The form that splitHostPort takes back: an IPv6 address in brackets.
std::string joinHostPort(const std::string& host, const std::string& port);

}  // namespace kvr7
