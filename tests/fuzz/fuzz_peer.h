// The far end of the line for the fuzz targets: a programmer whose answers are the fuzzer's bytes.
//
// The script is cut into replies, each up to and including its LF (the last one may lack it).
// Every line end or ESC the PC sends is answered with the next reply; once the script is used up
// the peer answers with its fallback reply (empty: silence).  Like the programmer it holds its
// bytes back while the PC's RTS is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/lines/line.h"

namespace kvr7::fuzz {

// Reads the fixed-size head of a fuzz input; missing bytes read as 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t bytes(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | byte();
    return value;
  }
  std::string_view rest() const {
    return pos_ < size_
               ? std::string_view(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_)
               : std::string_view();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

class FuzzPeer final : public Line {
 public:
  explicit FuzzPeer(std::string_view script) : script_(script) {}

  // What every line end or ESC gets once the script is used up.
  void setFallback(std::string reply) { fallback_ = std::move(reply); }
  // The first line end gets this before the script starts (an acceptance, say).
  void setFirstReply(std::string reply) { first_ = std::move(reply); }
  // Sends the whole rest of the script at once after the first line end.
  void setStreamAfterFirstLine(bool stream) { stream_ = stream; }

  void setBaud(std::uint32_t) override {}
  void setModemControl(bool, bool rts) override { rts_ = rts; }
  bool cts() override { return true; }
  bool writeByte(std::uint8_t byte) override {
    ++sentBytes;
    if (byte == '\n' || byte == 0x1B) answer();
    return true;
  }
  int readByte() override {
    if (!rts_ || incoming_.empty()) return -1;
    const int b = incoming_.front();
    incoming_.pop_front();
    return b;
  }

  std::size_t sentBytes = 0;
  std::size_t answers = 0;

 private:
  void queue(std::string_view bytes) {
    for (char c : bytes) incoming_.push_back(static_cast<std::uint8_t>(c));
  }
  std::string_view nextReply() {
    if (script_.empty()) return {};
    std::size_t cut = script_.find('\n');
    cut = cut == std::string_view::npos ? script_.size() : cut + 1;
    const std::string_view reply = script_.substr(0, cut);
    script_.remove_prefix(cut);
    return reply;
  }
  void answer() {
    ++answers;
    if (answers == 1 && !first_.empty()) {
      queue(first_);
      if (stream_) {
        queue(script_);
        script_ = {};
      }
      return;
    }
    if (!script_.empty()) {
      queue(nextReply());
      return;
    }
    queue(fallback_);
  }

  std::string_view script_;
  std::string first_;
  std::string fallback_;
  bool stream_ = false;
  bool rts_ = true;
  std::deque<std::uint8_t> incoming_;
};

}  // namespace kvr7::fuzz
