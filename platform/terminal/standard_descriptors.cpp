#include "platform/terminal/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kvr7 {

bool ensureStandardDescriptors() {
  bool allOpen = true;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd itself, since those below it are open by now.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened == fd) continue;
    if (opened >= 0) {
      const bool moved = ::dup2(opened, fd) == fd;
      ::close(opened);
      if (moved) continue;
    }
    allOpen = false;
  }
  return allOpen;
}

}  // namespace kvr7
