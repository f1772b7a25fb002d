// A peer on a loopback TCP port for kvr7c's tcp:// line: silent (connections wait unaccepted in
// the backlog, so nothing is ever said), or flooding the one client it accepts with bytes that are
// no answer, without a line end, until it goes.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace kvr7::e2e {

class LoopbackPeer {
 public:
  enum Behaviour { Silent, Floods };
  explicit LoopbackPeer(Behaviour behaviour = Silent) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    if (behaviour == Floods) {
      flooder_ = std::thread([this] {
        const int client = ::accept(fd_, nullptr, nullptr);
        const std::string noise(256, '\x8F');
        while (client >= 0 && !done_ &&
               ::send(client, noise.data(), noise.size(), MSG_NOSIGNAL) > 0) {
        }
        if (client >= 0) ::close(client);
      });
    }
  }
  ~LoopbackPeer() {
    done_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    if (flooder_.joinable()) flooder_.join();
    ::close(fd_);
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  std::string address() const { return "tcp://127.0.0.1:" + std::to_string(port); }
  int port = 0;

 private:
  int fd_ = -1;
  std::atomic<bool> done_{false};
  std::thread flooder_;
};

}  // namespace kvr7::e2e
