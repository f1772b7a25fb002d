/*
 * Makes the listening socket in the constructor and closes it in the destructor. The address goes
 * to bind with port 0, so the system picks a free port, which getsockname then reports. A port
 * still 0 afterwards means failure, and fd goes back to -1 with it.
 */
#include "tests/support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvr7::support {

namespace {

// The port of the socket bound to address, after bind and listen; 0 when either fails.
int listenOn(int fd, sockaddr* address, socklen_t length, int backlog) {
  // getsockname overwrites address with the bound one, from which the port is read below.
  if (::bind(fd, address, length) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, address, &length) != 0) {
    return 0;
  }
  // The port is in network byte order: bytes 0x1F 0x90 become 8080 through ntohs on any host.
  return address->sa_family == AF_INET6
             ? ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port)
             : ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
}

}  // namespace

LoopbackListener::LoopbackListener(int backlog, Family family) : family_(family) {
  if (family == Ipv6) {
    // SOCK_CLOEXEC keeps a program the test executes from inheriting the socket and holding the
    // port open.
    fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    if (fd >= 0)
      port = listenOn(fd, reinterpret_cast<sockaddr*>(&address), sizeof address, backlog);
  } else {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0)
      port = listenOn(fd, reinterpret_cast<sockaddr*>(&address), sizeof address, backlog);
  }
  if (port == 0 && fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

LoopbackListener::~LoopbackListener() {
  if (fd >= 0) ::close(fd);
}

}  // namespace kvr7::support
