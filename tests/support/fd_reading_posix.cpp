/*
 * Polls before each read, so a silent far end yields what has arrived so far instead of blocking
 * the test.
 */
#include "tests/support/fd_reading.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace kvr7::support {

bool readable(int fd, int timeoutMs) {
  pollfd pfd{fd, POLLIN, 0};
  return ::poll(&pfd, 1, timeoutMs) > 0 && (pfd.revents & POLLIN) != 0;
}

std::string readFrom(int fd, std::size_t count, int timeoutMs) {
  std::string got;
  // timeoutMs starts anew for each wait, so data in pieces can take longer in total.
  while (got.size() < count && readable(fd, timeoutMs)) {
    char buffer[4096];
    // With count 5000 and 4096 got, asks for at most 904; later bytes stay unread in fd.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Takes single bytes so that nothing past the newline is consumed; the newline is dropped, and a
// timeout returns the partial line.
std::string readLineFrom(int fd, int timeoutMs) {
  std::string line;
  char c = 0;
  while (readable(fd, timeoutMs) && ::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

}  // namespace kvr7::support
