#include "cli/line_input.h"

#include <unistd.h>

#include <cerrno>

#include "platform/keyboard.h"
#include "platform/text.h"

namespace kvr7 {

bool appendLineByte(std::string& line, char byte) {
  if (byte == '\n') {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return false;
  }
  if (line.size() < LineInput::kKeptBytes) line.push_back(byte);
  return true;
}

FdLineInput::FdLineInput(int fd, TerminalKeyboard* terminal) : fd_(fd), terminal_(terminal) {}

bool FdLineInput::readLine(std::string& line) {
  line.clear();
  if (terminal_ != nullptr) terminal_->suspend();
  bool gotAny = false;
  for (;;) {
    char byte = 0;
    const ssize_t n = ::read(fd_, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    gotAny = true;
    if (!appendLineByte(line, byte)) break;
  }
  if (terminal_ != nullptr) terminal_->resume();
  return gotAny;
}

bool Utf8LineInput::readLine(std::string& line) {
  if (!source_.readLine(line)) return false;
  line = sjis(line);
  return true;
}

bool StringLineInput::readLine(std::string& line) {
  line.clear();
  if (pos_ >= text_.size()) return false;
  while (pos_ < text_.size()) {
    if (!appendLineByte(line, text_[pos_++])) break;
  }
  return true;
}

}  // namespace kvr7
