// The firmware's side of the line: bytes taken in at their time, the timers, the injected faults
// and the power switch.
#include "programmer/programmer.h"

#include <algorithm>
#include <limits>

namespace kvr7::sim {
namespace {

constexpr std::size_t kMaxLine = 600;
// A host in real time looks at a long operation at least this often.
constexpr std::uint64_t kOperationLookUs = 20'000;
constexpr std::uint64_t kEscBreakGapUs = 500'000;
constexpr std::uint64_t kBinaryGiveUpUs = 5'000'000;

}  // namespace

Programmer::Programmer(const SimOptions& options, std::uint64_t nowUs)
    : options_(options),
      rng_(options.seed),
      serial_(options.timing, options.baud),
      memory_(options),
      runner_(memory_, options.timing),
      nowUs_(nowUs) {
  if (const auto* d = findDeviceByName(options_.device); d != nullptr) insertChip(*d);
  boot();
}

// Power-up: the memory and the setup as BufferMemory::powerUp says, the speed of the baud option,
// the firmware waiting for a command.
void Programmer::boot() {
  memory_.powerUp();
  serial_.resetSpeed(options_.baud);
  mode_ = Mode::Command;
  runner_.stop();
  line_.clear();
  lineOverflow_ = false;
  garbageNext_ = false;
  delayNextMs_ = 0;
}

void Programmer::powerCycle(std::uint64_t nowUs, std::uint32_t offMs) {
  poweredOff_ = true;
  powerOnUs_ = nowUs + std::uint64_t{offMs} * 1000u;
  serial_.clearQueues();
  mode_ = Mode::Command;
  runner_.stop();
}

void Programmer::setPcRts(bool raised) {
  serial_.setPcRts(raised, nowUs_);
}

bool Programmer::cts() const {
  return !poweredOff_ && !serial_.inputFull();
}

void Programmer::receiveByte(std::uint8_t byte, std::uint64_t nowUs) {
  advance(nowUs);
  if (poweredOff_) return;
  if (serial_.speedMismatch()) {
    // Sampled at the wrong speed the byte is a framing error: the firmware drops it together with
    // the line it was part of, so a PC at another speed never gets an answer.
    line_.clear();
    lineOverflow_ = false;
    return;
  }
  serial_.receive(byte, nowUs);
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
  while (serial_.inputDue(nowUs)) {
    runOperation(serial_.nextInputUs());
    std::uint64_t t = 0;
    const std::uint8_t byte = serial_.takeInput(&t);
    nowUs_ = std::max(nowUs_, t);
    processByte(byte, t);
    if (poweredOff_) {
      nowUs_ = nowUs;
      return;
    }
  }
  runOperation(nowUs);
  nowUs_ = nowUs;
  memory_.runEraser(nowUs);
  runBinaryLoadTimers(nowUs);
}

void Programmer::runOperation(std::uint64_t until) {
  if (mode_ != Mode::Operation) return;
  if (auto end = runner_.run(until)) {
    mode_ = Mode::Command;
    emit(end->answer, end->atUs);
  }
}

int Programmer::takeByte(std::uint64_t nowUs) {
  advance(nowUs);
  if (poweredOff_) return -1;
  const int byte = serial_.takeOutput(nowUs);
  if (mode_ == Mode::Sending && !serial_.streaming()) mode_ = Mode::Command;
  return byte;
}

std::uint64_t Programmer::nextEventUs() const {
  std::uint64_t next = nextTimerUs();
  if (poweredOff_) return next;
  next = std::min({next, serial_.outputDueUs(), serial_.nextInputUs()});
  if (mode_ == Mode::Operation) next = std::min(next, runner_.nextStepUs());
  return next;
}

std::uint64_t Programmer::nextWakeUs() const {
  std::uint64_t next = nextTimerUs();
  if (poweredOff_) return next;
  next = std::min({next, serial_.outputWakeUs(), serial_.inputWakeUs()});
  if (mode_ == Mode::Operation) next = std::min(next, runner_.wakeUs(nowUs_, kOperationLookUs));
  return next;
}

std::size_t Programmer::inputRoom() const {
  return serial_.inputRoom();
}

// The times that do not depend on received bytes, bytes to send or a running operation.
std::uint64_t Programmer::nextTimerUs() const {
  std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
  if (poweredOff_) return powerOnUs_;
  if (mode_ == Mode::BinaryLoad) {
    next = std::min(next,
                    load_.lastByteUs + (load_.lastByteWasEsc ? kEscBreakGapUs : kBinaryGiveUpUs));
  }
  return std::min(next, memory_.eraseDueUs());
}

void Programmer::processByte(std::uint8_t byte, std::uint64_t t) {
  switch (mode_) {
    case Mode::Operation:
      if (byte == kEsc) {
        runner_.stop();
        mode_ = Mode::Command;
        emitStatus(status::kBreak, t);
      }
      return;  // nothing else is listened to while an operation runs
    case Mode::Sending:
      if (byte == kEsc) {
        // A record line that is partly out is finished, so that "34" comes on a line of its own.
        if (textSave_) {
          serial_.endStreamAfterItsLine();
        } else {
          serial_.dropStream();
        }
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

// A slow fault holds back the first answer (or stream) after its command.
void Programmer::applyDelay(std::uint64_t t) {
  if (delayNextMs_ == 0) return;
  serial_.holdOutputUntil(t + std::uint64_t{delayNextMs_} * 1000u);
  delayNextMs_ = 0;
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
  applyDelay(t);
  line += "\r\n";
  serial_.queueAnswer(line, t);
}

void Programmer::emitStatus(std::uint8_t value, std::uint64_t t) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const char text[2] = {kDigits[value >> 4], kDigits[value & 0xF]};
  emit(std::string_view(text, 2), t);
}

void Programmer::emitStream(StreamSource source, std::uint64_t t) {
  applyDelay(t);
  serial_.startStream(std::move(source), t);
  mode_ = serial_.streaming() ? Mode::Sending : Mode::Command;
}

void Programmer::runBinaryLoadTimers(std::uint64_t now) {
  if (mode_ != Mode::BinaryLoad) return;
  if (load_.lastByteWasEsc && now >= load_.lastByteUs + kEscBreakGapUs) {
    // An ESC followed by silence is the PC breaking off, not a data byte it goes on after.
    finishLoad(status::kBreak, now);
  } else if (now >= load_.lastByteUs + kBinaryGiveUpUs) {
    mode_ = Mode::Command;  // the PC went away in the middle: give the load up quietly
  }
}

}  // namespace kvr7::sim
