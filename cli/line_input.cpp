#include "cli/line_input.h"

#include <string_view>

#include <cerrno>

#include "platform/base/text.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/signals.h"

namespace kvr7 {

bool appendLineByte(std::string& line, char byte) {
  if (byte == '\n') {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return false;
  }
  if (line.size() < LineInput::kKeptBytes) line.push_back(byte);
  return true;
}

namespace {

// True when the bytes are well-formed UTF-8 (no stray continuation bytes, no cut sequences, no
// overlong forms of ASCII).
bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

// A line that is not UTF-8 is passed on as it came: converting it would turn its bytes into "?",
// which is a command of its own (the command list), while the bytes as they are give the command
// error that garbage deserves.
bool Utf8LineInput::readLine(std::string& line) {
  if (!source_.readLine(line)) return false;
  if (isUtf8(line)) line = sjis(line);
  return true;
}

bool Utf8LineInput::readCommandLine(std::string& line) {
  if (!source_.readCommandLine(line)) return false;
  if (isUtf8(line)) line = sjis(line);
  return true;
}

bool FdLineInput::readLine(std::string& line) {
  line.clear();
  if (terminal_ != nullptr) terminal_->suspend();
  bool gotAny = false;
  char byte = 0;
  while (readByte(byte)) {
    gotAny = true;
    if (!appendLineByte(line, byte)) break;
  }
  if (terminal_ != nullptr) terminal_->resume();
  // Ctrl-C while a line is typed (at the prompt, at a question) breaks nothing off.
  signals::dropInterrupt();
  return gotAny;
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
