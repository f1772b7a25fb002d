#include <unistd.h>

#include <cerrno>

#include "cli/line_input.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/signals.h"

namespace kvr7 {

FdLineInput::FdLineInput(int fd, TerminalKeyboard* terminal) : fd_(fd), terminal_(terminal) {}

FdLineInput::~FdLineInput() = default;

bool FdLineInput::readLine(std::string& line) {
  line.clear();
  if (terminal_ != nullptr) terminal_->suspend();
  bool gotAny = false;
  for (;;) {
    char byte = 0;
    const ssize_t n = ::read(fd_, &byte, 1);
    // SIGTERM or SIGHUP ends the read as the end of input does; other signals restart it.
    if (n < 0 && errno == EINTR && signals::endingSignal() == 0) continue;
    if (n <= 0) break;
    gotAny = true;
    if (!appendLineByte(line, byte)) break;
  }
  if (terminal_ != nullptr) terminal_->resume();
  // Ctrl-C while a line is typed (at the prompt, at a question) breaks nothing off.
  signals::dropInterrupt();
  return gotAny;
}

}  // namespace kvr7
