// A listening TCP socket on the loopback address with a port of the system's choosing, for the
// far end of a network line in a test.  On Windows fd holds the Winsock SOCKET (closed with
// closesocket; the listener starts Winsock for the program).
#pragma once

#include <string>

namespace kvr7::support {

class LoopbackListener {
 public:
  enum Family { Ipv4, Ipv6 };
  // backlog: how many connections may wait unaccepted.  fd is -1 and port 0 when no listening
  // socket could be made (an IPv6 loopback may be missing; the test decides what that means).
  explicit LoopbackListener(int backlog = 4, Family family = Ipv4);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // "127.0.0.1:port" or "[::1]:port", as the lines take a host and port.
  std::string hostPort() const;

  int fd = -1;
  int port = 0;

 private:
  Family family_;
};

// A loopback port nobody listens on right now (one the system gave a listener that is gone); 0
// when none could be had.
int freeLoopbackPort();

}  // namespace kvr7::support
