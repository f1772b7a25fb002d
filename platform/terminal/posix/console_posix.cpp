#include <unistd.h>

#include <cerrno>

#include "platform/terminal/console.h"

namespace kvr7 {

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (n == 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A POSIX terminal takes bytes, converted by FdOutputStream to the output code page.
bool startCharacterTerminal(int) {
  return false;
}

void writeCharacters(int fd, std::string_view utf8) {
  writeAll(fd, utf8);
}

}  // namespace kvr7
