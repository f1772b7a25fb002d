/*
 * Fills closed standard descriptors from /dev/null, and wraps a few terminal calls.
 */
#include "platform/terminal/standard_descriptors.h"

#include <fcntl.h>
#include <sys/ioctl.h>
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
      // When opening for 0 failed, the open for 1 can return 0: it is copied to 1, and 0 is closed
      // again.
      const bool moved = ::dup2(opened, fd) == fd;
      ::close(opened);
      if (moved) continue;
    }
    allOpen = false;
  }
  return allOpen;
}

bool isTerminal(int fd) {
  return ::isatty(fd) == 1;
}

// Gives -1 without a controlling terminal; otherwise the caller closes the descriptor, and exec
// does too.
int openTerminalForWriting() {
  return ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

void closeDescriptor(int fd) {
  ::close(fd);
}

std::size_t terminalColumns(int fd) {
  winsize size{};
  // A width of zero means the size is not known.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

}  // namespace kvr7
