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

#include "tests/support/loopback_listener.h"

namespace kvr7::e2e {

class LoopbackPeer {
 public:
  enum Behaviour { Silent, Floods };
  explicit LoopbackPeer(Behaviour behaviour = Silent) {
    port = listener_.port;
    if (behaviour == Floods) {
      flooder_ = std::thread([this] {
        const int client = ::accept(listener_.fd, nullptr, nullptr);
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
    ::shutdown(listener_.fd, SHUT_RDWR);
    if (flooder_.joinable()) flooder_.join();
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  std::string address() const { return "tcp://" + listener_.hostPort(); }
  int port = 0;

 private:
  support::LoopbackListener listener_;
  std::atomic<bool> done_{false};
  std::thread flooder_;
};

}  // namespace kvr7::e2e
