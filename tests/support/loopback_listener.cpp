#include "tests/support/loopback_listener.h"

// The listening socket itself is each system's (loopback_listener_posix.cpp,
// loopback_listener_windows.cpp).
namespace kvr7::support {

std::string LoopbackListener::hostPort() const {
  return (family_ == Ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port);
}

int freeLoopbackPort() {
  const LoopbackListener gone;
  return gone.port;
}

}  // namespace kvr7::support
