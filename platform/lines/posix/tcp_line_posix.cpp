/*
 * Opens a TCP connection within a time limit and wraps it as a line. The address is split and
 * resolved, then connectTo() tries the results in order until one connects, all attempts sharing
 * one deadline. The connected descriptor passes to a SocketChannel, which closes it from then on,
 * while a failed attempt closes its own.
 */
#include "platform/lines/tcp_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/clock/clock.h"
#include "platform/lines/fd_line.h"
#include "platform/lines/host_port.h"
#include "platform/lines/posix/fd_channel.h"

namespace kvr7 {
namespace {

// One connection attempt; the socket, or -1 with *err set.
int connectTo(const addrinfo& address, std::int64_t deadlineMs, int* err) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      *err = errno;
      ::close(fd);
      return -1;
    }
    // Waits on the socket itself, bounded: the connection is made before any program time runs.
    for (;;) {
      // Worked out anew on each pass, so a signal that interrupts poll() cannot extend the wait.
      const std::int64_t leftMs = deadlineMs - monotonicMs();
      if (leftMs <= 0) {
        *err = ETIMEDOUT;
        ::close(fd);
        return -1;
      }
      pollfd pfd{fd, POLLOUT, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(leftMs));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) {
        *err = errno;
        ::close(fd);
        return -1;
      }
      if (ready > 0) break;
    }
    // A failed connect ends the poll too, so SO_ERROR tells which it was; without it a refused
    // connection would be returned as open.
    int soError = 0;
    socklen_t length = sizeof soError;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) soError = errno;
    if (soError != 0) {
      *err = soError;
      ::close(fd);
      return -1;
    }
  }
  const int one = 1;
  // Otherwise the system may hold small writes back until earlier ones are acknowledged, delaying
  // single bytes.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

OpenedLine openTcpLine(const std::string& hostPort, int connectTimeoutMs) {
  HostPort target;
  if (!splitHostPort(hostPort, &target)) {
    return Failure{hostPort + ": not HOST:PORT (a port from 1 to 65535)"};
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  const int resolved = getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &addresses);
  if (resolved != 0) {
    return Failure{
        hostPort + ": " +
        (resolved == EAI_SYSTEM ? systemReason(errno) : std::string(gai_strerror(resolved)))};
  }
  // Taken after getaddrinfo(), so the limit covers connecting only. An address that uses it all up
  // leaves later ones just an immediate connect.
  const std::int64_t deadlineMs = monotonicMs() + connectTimeoutMs;
  int err = ECONNREFUSED;
  int fd = -1;
  for (const addrinfo* a = addresses; a != nullptr && fd < 0; a = a->ai_next) {
    // Each failure overwrites err, so the reason reported is that of the last address tried.
    fd = connectTo(*a, deadlineMs, &err);
  }
  freeaddrinfo(addresses);
  if (fd < 0) {
    return Failure{hostPort + ": " +
                   (err == ETIMEDOUT ? std::string("no connection within ") +
                                           std::to_string(connectTimeoutMs) + " ms"
                                     : systemReason(err))};
  }
  return tcpLineOn(std::make_unique<SocketChannel>(fd), hostPort);
}

}  // namespace kvr7
