#include "platform/lines/tcp_line.h"

#include "platform/lines/line_pace.h"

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

namespace kvr7 {
namespace {

class TcpLine final : public FdLine {
 public:
  TcpLine(int fd, const std::string& hostPort) : FdLine(fd, hostPort) {}
  // The far end carries the bytes on at this speed: the line keeps the PC to it.
  void setBaud(std::uint32_t baud) override { pace_.setBaud(baud); }
  bool writeByte(std::uint8_t byte) override {
    const bool taken = FdLine::writeByte(byte);
    if (taken) pace_.sent(nowUs());
    return taken;
  }
  // Raw TCP carries no modem signals: the PC is held back only by the line's own pace.
  bool cts() override { return FdLine::cts() && !pace_.ahead(nowUs()); }

 protected:
  ssize_t readSome(std::uint8_t* data, std::size_t size) override {
    return ::recv(fd(), data, size, 0);
  }
  // MSG_NOSIGNAL: a peer that has gone is a failed line, not a SIGPIPE.
  ssize_t writeSome(const std::uint8_t* data, std::size_t size) override {
    return ::send(fd(), data, size, MSG_NOSIGNAL);
  }
  std::string endOfInputReason() const override { return "connection closed by the peer"; }

 private:
  LinePace pace_;
};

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
  const std::int64_t deadlineMs = monotonicMs() + connectTimeoutMs;
  int err = ECONNREFUSED;
  int fd = -1;
  for (const addrinfo* a = addresses; a != nullptr && fd < 0; a = a->ai_next) {
    fd = connectTo(*a, deadlineMs, &err);
  }
  freeaddrinfo(addresses);
  if (fd < 0) {
    return Failure{hostPort + ": " +
                   (err == ETIMEDOUT ? std::string("no connection within ") +
                                           std::to_string(connectTimeoutMs) + " ms"
                                     : systemReason(err))};
  }
  return std::unique_ptr<Line>(std::make_unique<TcpLine>(fd, hostPort));
}

}  // namespace kvr7
