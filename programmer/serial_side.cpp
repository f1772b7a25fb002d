#include "programmer/serial_side.h"

#include <algorithm>

namespace kvr7::sim {
namespace {

// A byte the programmer sends, as a PC at another speed samples it: never a line feed, CR or ESC.
std::uint8_t garble(std::uint8_t b) {
  return static_cast<std::uint8_t>(0x80 | ((b * 0x1D + 0x47) & 0x7F));
}

}  // namespace

void SerialSide::resetSpeed(std::uint32_t baud) {
  baud_ = baud;
  pendingBaud_ = 0;
}

std::uint64_t SerialSide::byteTimeUs() const {
  if (timing_ == SimTiming::Instant || baud_ == 0) return 0;
  return 10'000'000u / baud_;  // start bit, 8 data bits, stop bit
}

// The time of one more byte of a stream: the microseconds of a byte are not whole at most speeds
// (86.8 at 115200 baud), so the fraction left over is carried to the next byte and long streams
// keep the exact line speed.
std::uint64_t SerialSide::nextByteTimeUs(std::uint32_t& carry) const {
  const std::uint64_t whole = byteTimeUs();
  if (whole == 0) return 0;
  carry += 10'000'000u % baud_;
  if (carry < baud_) return whole;
  carry -= baud_;
  return whole + 1;
}

void SerialSide::setPcRts(bool raised, std::uint64_t nowUs) {
  // Bytes held back by a dropped RTS go on at the line speed, not in one burst.
  if (raised && !pcRts_) nextOutputUs_ = std::max(nextOutputUs_, nowUs + byteTimeUs());
  pcRts_ = raised;
}

void SerialSide::receive(std::uint8_t byte, std::uint64_t nowUs) {
  const std::uint64_t due = std::max(nowUs, lastInputDueUs_) + nextByteTimeUs(inputCarry_);
  lastInputDueUs_ = due;
  input_.push_back({byte, due});
}

bool SerialSide::inputDue(std::uint64_t nowUs) const {
  return !input_.empty() && input_.front().dueUs <= nowUs;
}

std::uint8_t SerialSide::takeInput(std::uint64_t* atUs) {
  const Received r = input_.front();
  input_.pop_front();
  *atUs = r.dueUs;
  return r.byte;
}

std::size_t SerialSide::inputRoom() const {
  if (timing_ == SimTiming::Instant) return std::numeric_limits<std::size_t>::max();
  return input_.size() < kInputFifo ? kInputFifo - input_.size() : 0;
}

std::uint64_t SerialSide::inputWakeUs() const {
  if (input_.empty()) return kNever;
  // Once the FIFO has room for more, or once the last byte is in (a command line is complete).
  const std::size_t n = input_.size();
  return input_[n > kInputRefill ? n - kInputRefill - 1 : n - 1].dueUs;
}

void SerialSide::queueAnswer(std::string_view bytes, std::uint64_t atUs) {
  if (queuedBytes() == 0) nextOutputUs_ = std::max(nextOutputUs_, atUs + byteTimeUs());
  answers_.insert(answers_.end(), bytes.begin(), bytes.end());
}

void SerialSide::startStream(StreamSource source, std::uint64_t atUs) {
  if (queuedBytes() == 0) nextOutputUs_ = std::max(nextOutputUs_, atUs + byteTimeUs());
  streamMidLine_ = false;
  source_ = std::move(source);
  drawStream();
}

void SerialSide::drawStream() {
  std::string piece;
  while (source_ && stream_.size() < kStreamAhead) {
    piece.clear();
    if (!source_(piece)) source_ = nullptr;
    stream_.insert(stream_.end(), piece.begin(), piece.end());
  }
}

void SerialSide::dropStream() {
  stream_.clear();
  source_ = nullptr;
}

void SerialSide::endStreamAfterItsLine() {
  std::deque<std::uint8_t> rest;
  std::string piece;
  while (streamMidLine_) {
    if (stream_.empty()) {
      piece.clear();
      if (!source_ || !source_(piece)) break;
      stream_.insert(stream_.end(), piece.begin(), piece.end());
      continue;
    }
    const std::uint8_t byte = stream_.front();
    stream_.pop_front();
    rest.push_back(byte);
    if (byte == '\n') break;
  }
  answers_.insert(answers_.begin(), rest.begin(), rest.end());
  dropStream();
  streamMidLine_ = false;
}

void SerialSide::holdOutputUntil(std::uint64_t untilUs) {
  holdOutputUntilUs_ = std::max(holdOutputUntilUs_, untilUs);
}

int SerialSide::takeOutput(std::uint64_t nowUs) {
  if (!pcRts_ || queuedBytes() == 0) return -1;
  if (nowUs < holdOutputUntilUs_ || nowUs < nextOutputUs_) return -1;
  std::deque<std::uint8_t>& from = answers_.empty() ? stream_ : answers_;
  const std::uint8_t byte = from.front();
  from.pop_front();
  if (&from == &stream_) {
    streamMidLine_ = byte != '\n';
    drawStream();
  }
  nextOutputUs_ = std::max(nextOutputUs_, holdOutputUntilUs_) + nextByteTimeUs(outputCarry_);
  const bool mismatch = speedMismatch();
  if (queuedBytes() == 0 && pendingBaud_ != 0) {
    baud_ = pendingBaud_;  // a new speed takes effect once its answer has gone out
    pendingBaud_ = 0;
  }
  return mismatch ? garble(byte) : byte;
}

std::uint64_t SerialSide::outputDueUs() const {
  if (queuedBytes() == 0 || !pcRts_) return kNever;
  return std::max(nextOutputUs_, holdOutputUntilUs_);
}

std::uint64_t SerialSide::outputWakeUs() const {
  const std::uint64_t first = outputDueUs();
  if (first == kNever) return kNever;
  // A stream with more to draw reaches beyond the slice anyway (kStreamAhead).
  const std::uint64_t lastUs = first + (queuedBytes() - 1) * byteTimeUs();
  return std::min(lastUs, first + kOutputSliceUs);
}

void SerialSide::clearQueues() {
  input_.clear();
  answers_.clear();
  dropStream();
}

}  // namespace kvr7::sim
