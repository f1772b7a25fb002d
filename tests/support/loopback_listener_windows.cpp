#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/support/loopback_listener.h"

namespace kvr7::support {

namespace {

// Winsock is started once for the test program and left running until it ends.
bool startWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// The port of the socket bound to address, after bind and listen; 0 when either fails.
int listenOn(SOCKET socket, sockaddr* address, int length, int backlog) {
  if (::bind(socket, address, length) != 0 || ::listen(socket, backlog) != 0 ||
      ::getsockname(socket, address, &length) != 0) {
    return 0;
  }
  return address->sa_family == AF_INET6
             ? ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port)
             : ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
}

}  // namespace

// fd holds the SOCKET: Winsock's handles are small numbers that fit an int.
LoopbackListener::LoopbackListener(int backlog, Family family) : family_(family) {
  if (!startWinsock()) return;
  SOCKET socket = INVALID_SOCKET;
  if (family == Ipv6) {
    socket = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    if (socket != INVALID_SOCKET)
      port = listenOn(socket, reinterpret_cast<sockaddr*>(&address), sizeof address, backlog);
  } else {
    socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket != INVALID_SOCKET)
      port = listenOn(socket, reinterpret_cast<sockaddr*>(&address), sizeof address, backlog);
  }
  if (port == 0) {
    if (socket != INVALID_SOCKET) ::closesocket(socket);
    return;
  }
  fd = static_cast<int>(socket);
}

LoopbackListener::~LoopbackListener() {
  if (fd >= 0) ::closesocket(static_cast<SOCKET>(fd));
}

}  // namespace kvr7::support
