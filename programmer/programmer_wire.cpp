// The programmer's side of the line: bytes in and out at the line speed, RTS and CTS, the
// speed check, the injected faults and the power switch.
#include <algorithm>
#include <limits>

#include "programmer/programmer.h"

namespace kvr7::sim {
namespace {

constexpr std::size_t kMaxLine = 600;
// A host in real time looks at a long operation at least this often.
constexpr std::uint64_t kOperationLookUs = 20'000;
constexpr std::uint64_t kEscBreakGapUs = 500'000;
constexpr std::uint64_t kBinaryGiveUpUs = 5'000'000;
constexpr std::uint64_t kRealisticUvUs = 60'000'000;

// A byte the programmer sends, as a PC at another speed samples it: never a line feed, CR or ESC.
std::uint8_t garble(std::uint8_t b) {
  return static_cast<std::uint8_t>(0x80 | ((b * 0x1D + 0x47) & 0x7F));
}

}  // namespace

Programmer::Programmer(const SimOptions& options, std::uint64_t nowUs)
    : options_(options),
      rng_(options.seed),
      baud_(options.baud),
      nowUs_(nowUs),
      buffer_(kBufferSize, 0xFF) {
  if (const auto* d = findDeviceByName(options_.device); d != nullptr) insertChip(*d);
  boot();
}

void Programmer::insertChip(const CatalogueDevice& type) {
  chip_.type = &type;
  chip_.cells.assign(lastAddressOf(type) + 1u, type.wordWide ? 0xFFFF : 0xFF);
}

// Power-up: the buffer RAM is cleared, the setup goes back to its defaults; the part selected is
// the one in the socket (the selection is kept with the chip), the chip keeps its contents.
void Programmer::boot() {
  std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0xFF});
  selected_ = chip_.type;
  makerName_ = "-";
  deviceName_ = selected_ != nullptr ? std::string(selected_->name) : std::string();
  bufferStart_ = 0;
  bufferType_ = 0;
  eraserOn_ = false;
  uvPending_ = false;
  baud_ = options_.baud;
  pendingBaud_ = 0;
  mode_ = Mode::Command;
  line_.clear();
  lineOverflow_ = false;
  garbageNext_ = false;
  delayNextMs_ = 0;
}

void Programmer::powerCycle(std::uint64_t nowUs, std::uint32_t offMs) {
  poweredOff_ = true;
  powerOnUs_ = nowUs + std::uint64_t{offMs} * 1000u;
  input_.clear();
  inputDueUs_.clear();
  output_.clear();
  streamBytes_ = 0;
  mode_ = Mode::Command;
}

std::uint64_t Programmer::byteTimeUs() const {
  if (options_.timing == SimTiming::Instant || baud_ == 0) return 0;
  return 10'000'000u / baud_;  // start bit, 8 data bits, stop bit
}

// The time of one more byte of a stream: the microseconds of a byte are not whole at most speeds
// (86.8 at 115200 baud), so the fraction left over is carried to the next byte and long streams
// keep the exact line speed.
std::uint64_t Programmer::nextByteTimeUs(std::uint32_t& carry) const {
  const std::uint64_t whole = byteTimeUs();
  if (whole == 0) return 0;
  carry += 10'000'000u % baud_;
  if (carry < baud_) return whole;
  carry -= baud_;
  return whole + 1;
}

void Programmer::setPcRts(bool raised) {
  // Bytes held back by a dropped RTS go on at the line speed, not in one burst.
  if (raised && !pcRts_) nextOutputUs_ = std::max(nextOutputUs_, nowUs_ + byteTimeUs());
  pcRts_ = raised;
}

bool Programmer::cts() const {
  return !poweredOff_ && input_.size() < kInputFifo;
}

void Programmer::receiveByte(std::uint8_t byte, std::uint64_t nowUs) {
  advance(nowUs);
  if (poweredOff_) return;
  if (speedMismatch()) {
    // Sampled at the wrong speed the byte is a framing error: the firmware drops it together with
    // the line it was part of, so a PC at another speed never gets an answer.
    line_.clear();
    lineOverflow_ = false;
    return;
  }
  const std::uint64_t due = std::max(nowUs, lastInputDueUs_) + nextByteTimeUs(inputCarry_);
  lastInputDueUs_ = due;
  input_.push_back(byte);
  inputDueUs_.push_back(due);
  advance(nowUs);
}

void Programmer::advance(std::uint64_t nowUs) {
  nowUs = std::max(nowUs, nowUs_);
  if (poweredOff_) {
    if (nowUs < powerOnUs_) {
      nowUs_ = nowUs;
      return;
    }
    poweredOff_ = false;
    boot();
  }
  // Input bytes and operation steps in the order of their times.
  while (!input_.empty() && inputDueUs_.front() <= nowUs) {
    const std::uint64_t t = inputDueUs_.front();
    runOperation(t);
    const std::uint8_t byte = input_.front();
    input_.pop_front();
    inputDueUs_.pop_front();
    nowUs_ = std::max(nowUs_, t);
    processByte(byte, t);
    if (poweredOff_) {
      nowUs_ = nowUs;
      return;
    }
  }
  runOperation(nowUs);
  nowUs_ = nowUs;
  runEraser(nowUs);
  runBinaryLoadTimers(nowUs);
}

int Programmer::takeByte(std::uint64_t nowUs) {
  advance(nowUs);
  if (poweredOff_ || !pcRts_ || output_.empty()) return -1;
  if (nowUs < holdOutputUntilUs_ || nowUs < nextOutputUs_) return -1;
  std::uint8_t byte = output_.front();
  if (output_.size() <= streamBytes_) --streamBytes_;
  output_.pop_front();
  nextOutputUs_ = std::max(nextOutputUs_, holdOutputUntilUs_) + nextByteTimeUs(outputCarry_);
  if (mode_ == Mode::Sending && streamBytes_ == 0) mode_ = Mode::Command;
  const bool mismatch = speedMismatch();
  if (output_.empty() && pendingBaud_ != 0) {
    baud_ = pendingBaud_;  // a new speed takes effect once its answer has gone out
    pendingBaud_ = 0;
  }
  return mismatch ? garble(byte) : byte;
}

// When the next byte for the PC is due; UINT64_MAX when none is (nothing queued, RTS dropped).
std::uint64_t Programmer::outputDueUs() const {
  if (output_.empty() || !pcRts_) return std::numeric_limits<std::uint64_t>::max();
  return std::max(nextOutputUs_, holdOutputUntilUs_);
}

std::uint64_t Programmer::nextEventUs() const {
  std::uint64_t next = nextTimerUs();
  if (poweredOff_) return next;
  next = std::min(next, outputDueUs());
  if (!inputDueUs_.empty()) next = std::min(next, inputDueUs_.front());
  if (mode_ == Mode::Operation) next = std::min(next, operation_.nextUs);
  return next;
}

std::uint64_t Programmer::nextWakeUs() const {
  std::uint64_t next = nextTimerUs();
  if (poweredOff_) return next;
  if (const std::uint64_t first = outputDueUs();
      first != std::numeric_limits<std::uint64_t>::max()) {
    // The bytes of one slice go together, at the time of its last byte.
    const std::uint64_t lastUs = first + (output_.size() - 1) * byteTimeUs();
    next = std::min(next, std::min(lastUs, first + kOutputSliceUs));
  }
  if (!inputDueUs_.empty()) {
    // Once the FIFO has room for more, or once the last byte is in (a command line is complete).
    const std::size_t n = inputDueUs_.size();
    next = std::min(next, inputDueUs_[n > kInputRefill ? n - kInputRefill - 1 : n - 1]);
  }
  if (mode_ == Mode::Operation) {
    const Operation& op = operation_;
    // The step that ends this pass over the range; a failing location may end the operation
    // earlier, which is seen at the next look.
    const std::uint64_t passEnd = op.nextUs + std::uint64_t{op.end - op.cursor} * op.stepUs;
    next = std::min(next, std::max(op.nextUs, std::min(passEnd, nowUs_ + kOperationLookUs)));
  }
  return next;
}

std::size_t Programmer::inputRoom() const {
  if (options_.timing == SimTiming::Instant) return std::numeric_limits<std::size_t>::max();
  return input_.size() < kInputFifo ? kInputFifo - input_.size() : 0;
}

// The times that do not depend on received bytes, bytes to send or a running operation.
std::uint64_t Programmer::nextTimerUs() const {
  std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
  if (poweredOff_) return powerOnUs_;
  if (mode_ == Mode::BinaryLoad) {
    next =
        std::min(next, lastLoadByteUs_ + (lastLoadByteWasEsc_ ? kEscBreakGapUs : kBinaryGiveUpUs));
  }
  if (eraserOn_ && uvPending_) {
    const std::uint64_t uv = options_.uvEraseMs != 0 ? std::uint64_t{options_.uvEraseMs} * 1000u
                             : options_.timing == SimTiming::Instant ? 0
                                                                     : kRealisticUvUs;
    next = std::min(next, uvSinceUs_ + uv);
  }
  return next;
}

void Programmer::processByte(std::uint8_t byte, std::uint64_t t) {
  switch (mode_) {
    case Mode::Operation:
      if (byte == kEsc) abortOperation(t);
      return;  // nothing else is listened to while an operation runs
    case Mode::Sending:
      if (byte == kEsc) {
        dropStream();
        mode_ = Mode::Command;
        emitStatus(status::kBreak, t);
      }
      return;
    case Mode::BinaryLoad:
      binaryLoadByte(byte, t);
      return;
    case Mode::Command:
    case Mode::TextLoad:
      break;
  }
  if (byte == kEsc) {
    // A break: the half-received line is dropped, a text load ends, and "34" confirms it (also
    // when nothing was running, so that a PC that breaks twice always gets its confirmation).
    line_.clear();
    lineOverflow_ = false;
    mode_ = Mode::Command;
    emitStatus(status::kBreak, t);
    return;
  }
  if (byte == '\n') {
    lineComplete(t);
    return;
  }
  if (line_.size() < kMaxLine) {
    line_.push_back(static_cast<char>(byte));
  } else {
    lineOverflow_ = true;
  }
}

void Programmer::lineComplete(std::uint64_t t) {
  std::string line;
  line.swap(line_);
  while (!line.empty() && line.back() == '\r') line.pop_back();
  const bool overflow = lineOverflow_;
  lineOverflow_ = false;
  if (overflow) {
    emitStatus(mode_ == Mode::TextLoad ? status::kRecordFormat : status::kCommandError, t);
    mode_ = Mode::Command;
    return;
  }
  if (mode_ == Mode::TextLoad) {
    textLoadLine(line, t);
    return;
  }
  if (line.empty()) return;  // a bare line end is no command
  if (commandFaults(line, t)) return;
  executeCommand(line, t);
}

bool Programmer::faultFires(const SimFault& fault, std::uint32_t count) {
  if (fault.nth != 0) return fault.nth == count;
  return std::uniform_int_distribution<std::uint32_t>(0, 99)(rng_) < fault.percent;
}

// The faults that strike the command just received; true when the command goes no further.
bool Programmer::commandFaults(std::string_view line, std::uint64_t t) {
  ++commandCount_;
  if (commandObserver_) commandObserver_(line);
  for (const SimFault& fault : options_.faults) {
    if (fault.kind == SimFaultKind::Checksum || !faultFires(fault, commandCount_)) continue;
    switch (fault.kind) {
      case SimFaultKind::Silence:
        return true;
      case SimFaultKind::Status:
        emitStatus(static_cast<std::uint8_t>(fault.argument), t);
        return true;
      case SimFaultKind::Power:
        powerCycle(t, fault.argument);
        return true;
      case SimFaultKind::Garbage:
        garbageNext_ = true;
        break;
      case SimFaultKind::Slow:
        delayNextMs_ = fault.argument;
        break;
      case SimFaultKind::Checksum:
        break;
    }
  }
  return false;
}

void Programmer::emit(std::string_view text, std::uint64_t t) {
  std::string line(text);
  if (garbageNext_) {
    garbageNext_ = false;
    const auto length = std::uniform_int_distribution<int>(3, 24)(rng_);
    line.clear();
    for (int i = 0; i < length; ++i) {
      auto b = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng_));
      line.push_back(b == '\n' ? '?' : b);
    }
  }
  if (delayNextMs_ != 0) {
    holdOutputUntilUs_ = std::max(holdOutputUntilUs_, t + std::uint64_t{delayNextMs_} * 1000u);
    delayNextMs_ = 0;
  }
  line += "\r\n";
  // The stream of a save, if any, stays last.
  const auto at = output_.end() - static_cast<std::ptrdiff_t>(streamBytes_);
  if (output_.empty()) nextOutputUs_ = std::max(nextOutputUs_, t + byteTimeUs());
  output_.insert(at, line.begin(), line.end());
}

void Programmer::emitStatus(std::uint8_t value, std::uint64_t t) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const char text[2] = {kDigits[value >> 4], kDigits[value & 0xF]};
  emit(std::string_view(text, 2), t);
}

void Programmer::emitStream(std::string_view bytes, std::uint64_t t) {
  if (delayNextMs_ != 0) {
    holdOutputUntilUs_ = std::max(holdOutputUntilUs_, t + std::uint64_t{delayNextMs_} * 1000u);
    delayNextMs_ = 0;
  }
  if (output_.empty()) nextOutputUs_ = std::max(nextOutputUs_, t + byteTimeUs());
  output_.insert(output_.end(), bytes.begin(), bytes.end());
  streamBytes_ += bytes.size();
  mode_ = streamBytes_ != 0 ? Mode::Sending : Mode::Command;
}

void Programmer::dropStream() {
  output_.erase(output_.end() - static_cast<std::ptrdiff_t>(streamBytes_), output_.end());
  streamBytes_ = 0;
}

void Programmer::runEraser(std::uint64_t now) {
  if (!eraserOn_ || !uvPending_) return;
  const std::uint64_t uv = options_.uvEraseMs != 0 ? std::uint64_t{options_.uvEraseMs} * 1000u
                           : options_.timing == SimTiming::Instant ? 0
                                                                   : kRealisticUvUs;
  if (now < uvSinceUs_ + uv) return;
  uvPending_ = false;
  // Ultraviolet light erases only windowed EPROMs; EEPROM and flash parts are untouched.
  if (chip_.type != nullptr && chip_.type->deviceClass == DeviceClass::Eprom) {
    std::fill(chip_.cells.begin(), chip_.cells.end(),
              static_cast<std::uint16_t>(chip_.type->wordWide ? 0xFFFF : 0xFF));
  }
}

void Programmer::runBinaryLoadTimers(std::uint64_t now) {
  if (mode_ != Mode::BinaryLoad) return;
  if (lastLoadByteWasEsc_ && now >= lastLoadByteUs_ + kEscBreakGapUs) {
    // An ESC followed by silence is the PC breaking off, not a data byte it goes on after.
    finishLoad(status::kBreak, now);
  } else if (now >= lastLoadByteUs_ + kBinaryGiveUpUs) {
    mode_ = Mode::Command;  // the PC went away in the middle: give the load up quietly
  }
}

}  // namespace kvr7::sim
