/*
 * Carries the programs' CP932 text to descriptors, to a redirected sink or through wrapper streams
 * that track what the terminal shows. ReportStream splits text between two streams by
 * isProgressText and clears leftover progress before an ordinary line. ProgressStream and
 * ColumnTrackingStream keep their state from the bytes passed through them, so text written around
 * them is not counted.
 */
#include "platform/terminal/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace kvr7 {
FdOutputStream::FdOutputStream(int fd, OutputCodepage codepage)
    : fd_(fd), codepage_(codepage), characters_(startCharacterTerminal(fd)) {}

void FdOutputStream::write(std::string_view cp932) {
  if (characters_) {
    writeCharacters(fd_, decoder_.decode(cp932));
  } else if (codepage_ == OutputCodepage::Utf8) {
    writeAll(fd_, decoder_.decode(cp932));
  } else {
    writeAll(fd_, cp932);
  }
}

void RedirectableOutputStream::write(std::string_view cp932) {
  if (sink_) {
    sink_(cp932);
  } else {
    normal_.write(cp932);
  }
}

bool isProgressText(std::string_view cp932) {
  return !cp932.empty() && cp932.back() == '\r' && cp932.find('\n') == std::string_view::npos;
}

void ProgressStream::write(std::string_view cp932) {
  if (sink_ == nullptr) return;
  sink_->write(cp932);
  // What stays visible: the text after the last CR but one (the final CR only moves the cursor).
  std::string_view text = cp932;
  // For "A\rBBB\r" this leaves "BBB", a width of 3.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const std::size_t cr = text.rfind('\r');
  if (cr != std::string_view::npos) text.remove_prefix(cr + 1);
  if (text.find_first_not_of(' ') == std::string_view::npos) {
    // Blanks count as a wipe only when they cover the widest text shown: after 12 columns, 5
    // blanks leave the width at 12.
    if (text.size() >= shownWidth_) shownWidth_ = 0;
  } else if (text.size() > shownWidth_) {
    shownWidth_ = text.size();
  }
}

void ProgressStream::flush() {
  if (sink_ != nullptr) sink_->flush();
}

void ProgressStream::clearProgress() {
  if (sink_ == nullptr || !apart_ || shownWidth_ == 0) return;
  sink_->write(std::string(shownWidth_, ' ') + "\r");
  sink_->flush();
  shownWidth_ = 0;
}

void ColumnTrackingStream::write(std::string_view cp932) {
  inner_.write(cp932);
  for (const char ch : cp932) {
    const auto byte = static_cast<unsigned char>(ch);
    if (escape_ == Escape::Started) {
      // The '[' is consumed here, because the range test below would take it for the final byte
      // and end the sequence early.
      escape_ = byte == '[' ? Escape::Sequence : Escape::None;
      continue;
    }
    if (escape_ == Escape::Sequence) {
      if (byte >= 0x40 && byte <= 0x7E) escape_ = Escape::None;
      continue;
    }
    if (byte == 0x1B) {
      escape_ = Escape::Started;
    } else if (byte == '\r' || byte == '\n') {
      column_ = 0;
      lineText_.clear();
    } else if (byte == '\b') {
      if (column_ > 0) --column_;
      if (!lineText_.empty()) lineText_.pop_back();
    } else if (byte == '\t') {
      // Moves to the next multiple of 8: column 10 becomes 16, and column 8 also becomes 16.
      column_ = (column_ / 8 + 1) * 8;
      if (lineText_.size() < kLineTextBytes) lineText_.push_back(ch);
    } else if (byte >= 0x20 && byte != 0x7F) {
      ++column_;
      if (lineText_.size() < kLineTextBytes) lineText_.push_back(ch);
    }
  }
}

void ReportStream::write(std::string_view cp932) {
  if (isProgressText(cp932)) {
    progress_.write(cp932);
    return;
  }
  progress_.clearProgress();
  out_.write(cp932);
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  // The measuring pass uses up args, so the second pass needs its own copy, made beforehand.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    // The extra byte is room for the terminating NUL, which the second resize cuts off again.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

}  // namespace kvr7
