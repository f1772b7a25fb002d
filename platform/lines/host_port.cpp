/*
 * Converts between one address text and its host and port parts by text rules alone, without
 * resolving the name or checking that the host is well formed.
 */
#include "platform/lines/host_port.h"

namespace kvr7 {

bool splitHostPort(const std::string& text, HostPort* out, bool anyPort) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  }
  const std::string port = text.substr(colon + 1);
  unsigned long value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Checked after each digit, so value never passes 655359 (65535 * 10 + 9) and a long run of
    // digits cannot overflow it.
    if (value > 65535) return false;
  }
  if (value == 0 && !anyPort) return false;
  *out = {host, port};
  return true;
}

std::string joinHostPort(const std::string& host, const std::string& port) {
  return host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
}

}  // namespace kvr7
