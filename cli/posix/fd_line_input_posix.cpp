#include <unistd.h>

#include <cerrno>

#include "cli/line_input.h"
#include "platform/terminal/signals.h"

namespace kvr7 {

FdLineInput::FdLineInput(int fd, TerminalKeyboard* terminal) : fd_(fd), terminal_(terminal) {}

FdLineInput::~FdLineInput() = default;

bool FdLineInput::readByte(char& byte) {
  for (;;) {
    const ssize_t n = ::read(fd_, &byte, 1);
    // SIGTERM or SIGHUP ends the read as the end of input does; other signals restart it.
    if (n < 0 && errno == EINTR && signals::endingSignal() == 0) continue;
    return n == 1;
  }
}

}  // namespace kvr7
