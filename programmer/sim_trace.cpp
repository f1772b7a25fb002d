/*
 * Writes the line traffic and the received commands as text that can be read while the run goes
 * on. LineTrace gathers bytes into a hex and a text column until a burst ends, and endLine then
 * prints both behind the time of the burst's first byte. Events close the open burst first, so the
 * output keeps the order of the calls.
 */
#include "programmer/sim_trace.h"

#include <cerrno>
#include <cstring>

#include "platform/base/stream_file.h"

namespace kvr7::sim {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

bool printable(std::uint8_t b) {
  return b >= 0x20 && b < 0x7F;
}

}  // namespace

OwnedFile createRecordFile(const std::string& path, std::string& error) {
  OwnedFile f(createStreamFile(path));
  if (!f) error = path + ": " + std::strerror(errno);
  return f;
}

void LineTrace::stamp(std::uint64_t nowUs) {
  // A time before startUs_ counts as 0; the unsigned difference would otherwise wrap round.
  const std::uint64_t us = nowUs > startUs_ ? nowUs - startUs_ : 0;
  std::fprintf(out_.get(), "+%llu.%06llu ", static_cast<unsigned long long>(us / 1'000'000u),
               static_cast<unsigned long long>(us % 1'000'000u));
}

void LineTrace::bytes(TraceDirection direction, std::string_view data, std::uint64_t nowUs) {
  for (const char c : data) {
    const auto b = static_cast<std::uint8_t>(c);
    // Tested before the byte is stored, so a 17th byte starts a new line. The gap counts from the
    // last byte, and one of exactly 2000 us still continues the burst.
    if (count_ != 0 &&
        (direction != direction_ || count_ == kBytesPerLine || nowUs > lastByteUs_ + kBurstGapUs)) {
      endLine();
    }
    if (count_ == 0) {
      direction_ = direction;
      lineUs_ = nowUs;
    }
    hex_.push_back(kDigits[b >> 4]);
    hex_.push_back(kDigits[b & 0xF]);
    hex_.push_back(' ');
    text_.push_back(printable(b) ? c : '.');
    ++count_;
    lastByteUs_ = nowUs;
    if (b == '\n') endLine();
  }
}

void LineTrace::event(std::string_view text, std::uint64_t nowUs) {
  endLine();
  stamp(nowUs);
  std::fprintf(out_.get(), "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(out_.get());
}

void LineTrace::endLine() {
  if (!out_) return;
  if (count_ != 0) {
    stamp(lineUs_);
    // The text column lines up whatever the number of bytes.
    hex_.resize(3 * kBytesPerLine, ' ');
    std::fprintf(out_.get(), "%s %s|%s|\n", direction_ == TraceDirection::FromPc ? "PC>" : "PC<",
                 hex_.c_str(), text_.c_str());
    hex_.clear();
    text_.clear();
    count_ = 0;
  }
  std::fflush(out_.get());
}

void CommandLog::command(std::string_view line) {
  std::string shown;
  for (const char c : line) {
    const auto b = static_cast<std::uint8_t>(c);
    // A backslash is escaped too, as \x5C, so every \x in the log is an escape.
    if (printable(b) && c != '\\') {
      shown.push_back(c);
    } else {
      shown += "\\x";
      shown.push_back(kDigits[b >> 4]);
      shown.push_back(kDigits[b & 0xF]);
    }
  }
  std::fprintf(out_.get(), "%s\n", shown.c_str());
  std::fflush(out_.get());
}

}  // namespace kvr7::sim
