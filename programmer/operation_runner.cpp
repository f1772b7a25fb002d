/*
 * Validates, times and performs chip and buffer operations over an address range, one location per
 * step. check() has to return kDone before start() is called, because start() and the step
 * functions index fields and memory without testing them again. start() fills operation_, and
 * run() advances it against the caller's clock until deviceStep() or bufferStep() returns an
 * answer; nullopt means more is to come. Chip and buffer are changed in place in the shared
 * BufferMemory, so finished steps remain when an operation stops early.
 */
#include "programmer/operation_runner.h"

#include <algorithm>
#include <cstdio>

#include "programmer/programmer_status.h"

namespace kvr7::sim {
namespace {

// A kind not listed here counts as a device operation, so a new buffer operation has to be added
// or check() will demand a chip for it.
bool isDeviceOperation(OperationKind kind) {
  switch (kind) {
    case OperationKind::Clear:
    case OperationKind::Search:
    case OperationKind::Fill:
    case OperationKind::Invert:
    case OperationKind::Move:
      return false;
    default:
      return true;
  }
}

bool usesBuffer(OperationKind kind) {
  return kind == OperationKind::Write || kind == OperationKind::Read ||
         kind == OperationKind::Program || kind == OperationKind::Compare;
}

// Adds the two bytes left after masking: 0x12AB gives 0xAB + 0x12 = 0xBD with mask 0xFFFF, but
// 0xAB with mask 0x00FF.
std::uint16_t byteSum(std::uint16_t value, std::uint16_t mask) {
  const auto v = static_cast<std::uint16_t>(value & mask);
  return static_cast<std::uint16_t>((v & 0xFF) + (v >> 8));
}

std::string hex(const char* pattern, std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

}  // namespace

std::string OperationRunner::datum(std::uint16_t value) const {
  return memory_.selected->wordWide ? hex("%04X", value) : hex("%02X", value & 0xFFu);
}

std::uint8_t OperationRunner::check(OperationKind kind, const std::vector<std::uint32_t>& p) const {
  const CatalogueDevice* selected = memory_.selected;
  if (!isDeviceOperation(kind)) {
    if (kind == OperationKind::Clear) return status::kDone;
    // Rejecting a reversed range first keeps p[1] - p[0] below from wrapping.
    if (p[0] > p[1] || p[1] >= kBufferSize) return status::kOutsideBuffer;
    if ((kind == OperationKind::Search || kind == OperationKind::Fill) && p[2] > 0xFF) {
      return status::kCommandError;
    }
    // Tests the last destination byte in 64 bits, so a huge p[2] cannot wrap back into range.
    // Moving 0 to 0x0F passes up to destination kBufferSize - 16.
    if (kind == OperationKind::Move && std::uint64_t{p[2]} + (p[1] - p[0]) >= kBufferSize) {
      return status::kOutsideBuffer;
    }
    return status::kDone;
  }
  // One test covers no selection and a chip of another type; the code below can then dereference
  // selected.
  if (selected == nullptr || memory_.chip.type != selected) return status::kNoDevice;
  if (kind == OperationKind::Erase || kind == OperationKind::ChipErase) {
    if (selected->deviceClass == DeviceClass::Eprom) return status::kErase;
    // Returns before any field is read, as a chip erase needs no addresses.
    if (kind == OperationKind::ChipErase) return status::kDone;
  }
  if (p[0] > p[1] || p[1] > lastAddressOf(*selected)) return status::kAddressError;
  if (!usesBuffer(kind)) return status::kDone;
  if (p[2] > kModeEven) return status::kCommandError;
  // Has to precede the subtraction below, which would wrap for an address under bufferStart.
  if (p[0] < memory_.bufferStart) return status::kOutsideBuffer;
  const int highLane = selected->wordWide ? 1 : 0;
  if (std::uint64_t{p[1]} - memory_.bufferStart >= kBufferSize ||
      memory_.bufferIndex(p[1], p[2], highLane) >= kBufferSize) {
    return status::kOutsideBuffer;
  }
  return status::kDone;
}

std::uint64_t OperationRunner::stepTimeUs(OperationKind kind, int phase) const {
  if (timing_ == SimTiming::Instant) return 0;
  const CatalogueDevice* selected = memory_.selected;
  // Buffer operations may run with no device selected, hence the null test.
  const DeviceClass c = selected != nullptr ? selected->deviceClass : DeviceClass::Eprom;
  const std::uint64_t write = c == DeviceClass::Eprom ? 100 : c == DeviceClass::Eeprom ? 200 : 20;
  switch (kind) {
    case OperationKind::Write:
      return write;
    case OperationKind::Program:
      return phase == 1 ? write : 10;
    case OperationKind::ChipErase:
      return c == DeviceClass::Flash ? 1'000'000 : 50'000;
    case OperationKind::Read:
    case OperationKind::Compare:
    case OperationKind::BlankCheck:
    case OperationKind::Erase:
      return 10;
    default:
      return 1;
  }
}

void OperationRunner::start(OperationKind kind, const std::vector<std::uint32_t>& p,
                            std::uint64_t atUs) {
  Operation op;
  op.kind = kind;
  if (kind == OperationKind::Clear) {
    op.end = kBufferSize - 1;
  } else if (kind == OperationKind::ChipErase) {
    op.end = 0;
  } else {
    op.start = p[0];
    op.end = p[1];
  }
  // The third field is a lane mode for kinds that use the buffer, otherwise a fill or search byte
  // or a move destination.
  if (p.size() > 2) {
    if (usesBuffer(kind)) {
      op.mode = p[2];
    } else {
      op.value = p[2];
    }
  }
  // Parts that take a new value without an erase need no blank check before programming.
  op.phase = kind == OperationKind::Program && memory_.selected->deviceClass == DeviceClass::Eeprom
                 ? 1
                 : 0;
  op.cursor = op.start;
  // The step time depends on the phase, so the phase is settled first.
  op.stepUs = stepTimeUs(kind, op.phase);
  op.nextUs = atUs + op.stepUs;
  operation_ = op;
  running_ = true;
}

// Catches up on every step due by untilUs. With 100 us steps started at 1000, run(1250) does those
// at 1100 and 1200 and leaves nextUs at 1300.
std::optional<OperationEnd> OperationRunner::run(std::uint64_t untilUs) {
  while (running_ && operation_.nextUs <= untilUs) {
    const std::uint64_t at = operation_.nextUs;
    if (auto answer = step(at)) {
      running_ = false;
      return OperationEnd{std::move(*answer), at};
    }
    // Added after step(), which may have changed stepUs, so the first location of a new Program
    // phase already takes that phase's time.
    operation_.nextUs += operation_.stepUs;
  }
  return std::nullopt;
}

std::uint64_t OperationRunner::wakeUs(std::uint64_t nowUs, std::uint64_t lookUs) const {
  const Operation& op = operation_;
  // The step that ends this pass over the range; a failing location may end the operation
  // earlier, which is seen at the next look.
  const std::uint64_t passEnd = op.nextUs + std::uint64_t{op.end - op.cursor} * op.stepUs;
  // The lower bound matters for long steps: a flash chip erase due at 1,000,000 us is not looked
  // at after 20,000 us, when nothing could have happened.
  return std::max(op.nextUs, std::min(passEnd, nowUs + lookUs));
}

std::optional<std::string> OperationRunner::step(std::uint64_t atUs) {
  return isDeviceOperation(operation_.kind) ? deviceStep(atUs) : bufferStep();
}

std::optional<std::string> OperationRunner::deviceStep(std::uint64_t atUs) {
  Operation& op = operation_;
  BufferMemory& m = memory_;
  const std::uint32_t a = op.cursor;
  const std::uint16_t blank = m.selected->wordWide ? 0xFFFF : 0xFF;
  // Restricts buffer transfers to the lanes the mode selects; blank check covers the full device
  // width.
  const std::uint16_t mask = usesBuffer(op.kind) ? m.laneMask(op.mode) : blank;
  std::uint16_t& cell = m.chip.cells[a];
  const std::string address = hex("%05X", a);
  const bool blankPhase =
      op.kind == OperationKind::BlankCheck || (op.kind == OperationKind::Program && op.phase == 0);
  const bool writePhase =
      op.kind == OperationKind::Write || (op.kind == OperationKind::Program && op.phase == 1);
  const bool comparePhase =
      op.kind == OperationKind::Compare || (op.kind == OperationKind::Program && op.phase == 2);
  if (op.kind == OperationKind::ChipErase) {
    // The whole chip goes in a single step, since start() left the range at location 0 alone.
    for (auto& c : m.chip.cells) c = blank;
  } else if (op.kind == OperationKind::Erase) {
    cell = blank;
  } else if (op.kind == OperationKind::Read) {
    m.storeWord(a, op.mode, cell);
    op.sum = static_cast<std::uint16_t>(op.sum + byteSum(cell, mask));
  } else if (blankPhase) {
    if ((cell & mask) != mask) return "10:" + address + "," + datum(cell);
  } else {
    const std::uint16_t want = m.bufferWord(a, op.mode);
    if (writePhase) {
      if (m.selected->deviceClass == DeviceClass::Eeprom) {
        // Replaces the selected lanes and keeps the rest: cell 0x1234, want 0x00AB and mask 0x00FF
        // give 0x12AB.
        cell = static_cast<std::uint16_t>((cell & ~mask) | (want & mask));
      } else {
        cell = static_cast<std::uint16_t>(cell & (want | ~mask));  // bits only go from 1 to 0
      }
      m.chipWritten(atUs);
    }
    // Also reads back a location just written. Writing 0x3C over 0xF0 on a part that only clears
    // bits leaves 0x30, which ends the operation with "11:".
    if (((cell ^ want) & mask) != 0) {
      const char* code = writePhase ? "11:" : "12:";
      return code + address + "," + datum(want) + "," + datum(cell);
    }
    // Program's write phase is left out, because its verify phase sums the same locations and they
    // would count twice.
    if (op.kind == OperationKind::Write || comparePhase) {
      op.sum = static_cast<std::uint16_t>(op.sum + byteSum(cell, mask));
    }
  }
  // end is inclusive, and cursor never passes it.
  if (op.cursor < op.end) {
    ++op.cursor;
    return std::nullopt;
  }
  // Each Program phase covers the whole range before the next begins, so a location that is not
  // blank stops the operation before anything is written.
  if (op.kind == OperationKind::Program && op.phase < 2) {
    ++op.phase;
    op.cursor = op.start;
    op.stepUs = stepTimeUs(op.kind, op.phase);
    return std::nullopt;
  }
  return usesBuffer(op.kind) ? "00:" + hex("%04X", op.sum) : std::string("00");
}

std::optional<std::string> OperationRunner::bufferStep() {
  Operation& op = operation_;
  std::vector<std::uint8_t>& buffer = memory_.buffer;
  const std::uint32_t i = op.cursor;
  switch (op.kind) {
    case OperationKind::Clear:
      buffer[i] = 0xFF;
      break;
    case OperationKind::Search:
      // Stops at the first match, so later ones go unreported.
      if (buffer[i] == op.value) return "00:" + hex("%05X", i);
      break;
    case OperationKind::Fill:
      buffer[i] = static_cast<std::uint8_t>(op.value);
      break;
    case OperationKind::Invert:
      buffer[i] = static_cast<std::uint8_t>(~buffer[i]);
      break;
    case OperationKind::Move: {
      // Overlapping ranges copy from the far end first, so no byte is overwritten before it moved.
      const std::uint32_t k = op.value > op.start ? op.end - (i - op.start) : i;
      // Moving 0 to 3 onto 2 copies 3 to 5, 2 to 4, 1 to 3 and 0 to 2; ascending order would
      // overwrite bytes 2 and 3 before they were read.
      buffer[op.value + (k - op.start)] = buffer[k];
      break;
    }
    default:
      break;
  }
  if (op.cursor < op.end) {
    ++op.cursor;
    return std::nullopt;
  }
  switch (op.kind) {
    case OperationKind::Search:
      // Reached only when the last byte did not match either.
      return hex("%02X", status::kNotFound);
    case OperationKind::Move:
      // Answers with the destination's start, where fill and invert give the start of their own
      // range.
      return "00:" + hex("%05X", op.value);
    case OperationKind::Clear:
      return std::string("00");
    default:
      return "00:" + hex("%05X", op.start);
  }
}

}  // namespace kvr7::sim
