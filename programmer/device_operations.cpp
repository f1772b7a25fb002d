// The long operations: the device ones (write, read, program, compare, blank check, erase) and the
// buffer ones (clear, search, fill, invert, move), carried out one location per step so that ESC
// stops them where they are and realistic timing makes them take their time.
#include <cstdio>

#include "programmer/programmer.h"

namespace kvr7::sim {
namespace {

constexpr std::uint32_t kModeAll = 0, kModeOdd = 1, kModeEven = 2;

// Operations of the buffer alone need no selected part and no chip; a kind not listed here counts
// as a device operation.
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

// These kinds take a mode as third parameter and end with a checksum in their answer.
bool usesBuffer(OperationKind kind) {
  return kind == OperationKind::Write || kind == OperationKind::Read ||
         kind == OperationKind::Program || kind == OperationKind::Compare;
}

// Adds the two bytes of a cell after masking: 0x1234 gives 0x12 + 0x34 = 0x46 with mask 0xFFFF,
// and 0x34 with mask 0x00FF.
std::uint16_t byteSum(std::uint16_t value, std::uint16_t mask) {
  const auto v = static_cast<std::uint16_t>(value & mask);
  return static_cast<std::uint16_t>((v & 0xFF) + (v >> 8));
}

// The pattern must take exactly one unsigned value; even eight hex digits fit the 16 characters.
std::string hex(const char* pattern, std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

}  // namespace

// Needs a selected part, as do the helpers below; checkOperation() makes sure of one before a
// device operation starts.
std::uint16_t Programmer::laneMask(std::uint32_t mode) const {
  if (!selected_->wordWide) return 0xFF;
  if (mode == kModeAll) return 0xFFFF;
  // The even buffer bytes are the low byte of each word for buffer type 0, the high one for 1.
  const bool evenIsLow = bufferType_ == 0;
  return (mode == kModeEven) == evenIsLow ? 0x00FF : 0xFF00;
}

// Buffer address of a device address: byte-wide parts take every byte (ALL), or the even or odd
// bytes of a 16-bit image (EVEN, ODD); a word takes two bytes, lane 0 the even one.
std::uint32_t Programmer::bufferIndex(std::uint32_t deviceAddress, std::uint32_t mode,
                                      int lane) const {
  // checkOperation() has refused addresses below bufferStart_, so the unsigned difference does not
  // wrap during an operation.
  const std::uint32_t rel = deviceAddress - bufferStart_;
  if (selected_->wordWide) return 2 * rel + static_cast<std::uint32_t>(lane);
  if (mode == kModeEven) return 2 * rel;
  if (mode == kModeOdd) return 2 * rel + 1;
  return rel;
}

std::uint16_t Programmer::bufferWord(std::uint32_t deviceAddress, std::uint32_t mode) const {
  // For byte-wide parts the lane plays no role, and 0 is passed.
  if (!selected_->wordWide) return buffer_[bufferIndex(deviceAddress, mode, 0)];
  // Both lanes are read whatever the mode; deviceStep() masks off the half that the mode leaves
  // out.
  const std::uint16_t even = buffer_[bufferIndex(deviceAddress, mode, 0)];
  const std::uint16_t odd = buffer_[bufferIndex(deviceAddress, mode, 1)];
  return bufferType_ == 0 ? static_cast<std::uint16_t>(even | (odd << 8))
                          : static_cast<std::uint16_t>((even << 8) | odd);
}

void Programmer::storeWord(std::uint32_t deviceAddress, std::uint32_t mode, std::uint16_t value) {
  if (!selected_->wordWide) {
    buffer_[bufferIndex(deviceAddress, mode, 0)] = static_cast<std::uint8_t>(value);
    return;
  }
  const std::uint16_t mask = laneMask(mode);
  const auto low = static_cast<std::uint8_t>(value & 0xFF);
  const auto high = static_cast<std::uint8_t>(value >> 8);
  // With buffer type 1 the low byte goes to the odd lane. In EVEN or ODD mode one of the two
  // stores is skipped, so a 16-bit image can be filled in two passes.
  const int lowLane = bufferType_ == 0 ? 0 : 1;
  if (mask & 0x00FF) buffer_[bufferIndex(deviceAddress, mode, lowLane)] = low;
  if (mask & 0xFF00) buffer_[bufferIndex(deviceAddress, mode, 1 - lowLane)] = high;
}

std::string Programmer::datum(std::uint16_t value) const {
  return selected_->wordWide ? hex("%04X", value) : hex("%02X", value & 0xFFu);
}

// Decides everything that can be refused before the first step, so the step functions can index
// the chip and the buffer without further tests. The parameters p must already hold as many values
// as the kind needs: a range, then a mode, fill or search byte, or destination.
std::uint8_t Programmer::checkOperation(OperationKind kind,
                                        const std::vector<std::uint32_t>& p) const {
  if (!isDeviceOperation(kind)) {
    if (kind == OperationKind::Clear) return status::kDone;
    if (p[0] > p[1] || p[1] >= kBufferSize) return status::kOutsideBuffer;
    if ((kind == OperationKind::Search || kind == OperationKind::Fill) && p[2] > 0xFF) {
      return status::kCommandError;
    }
    // Tests the last destination byte, in 64 bits so the sum cannot wrap: moving 0 to 0xFF up to
    // 0x7FF00 just fits, to 0x7FF01 does not.
    if (kind == OperationKind::Move && std::uint64_t{p[2]} + (p[1] - p[0]) >= kBufferSize) {
      return status::kOutsideBuffer;
    }
    return status::kDone;
  }
  // The chip must be of the very catalogue row selected, since pointers are compared; this also
  // guarantees that the cells match the part's size.
  if (selected_ == nullptr || chip_.type != selected_) return status::kNoDevice;
  if (kind == OperationKind::Erase || kind == OperationKind::ChipErase) {
    if (selected_->deviceClass == DeviceClass::Eprom) return status::kErase;
    // A chip erase has no address range, so it leaves before p is read.
    if (kind == OperationKind::ChipErase) return status::kDone;
  }
  if (p[0] > p[1] || p[1] > lastAddressOf(*selected_)) return status::kAddressError;
  if (!usesBuffer(kind)) return status::kDone;
  if (p[2] > kModeEven) return status::kCommandError;
  if (p[0] < bufferStart_) return status::kOutsideBuffer;
  // For a word the odd lane is the higher buffer byte, so that is the one to test.
  const int highLane = selected_->wordWide ? 1 : 0;
  // The first test bounds the distance before bufferIndex() doubles it in 32 bits. A part of 256K
  // words from bufferStart_ 0 ends at 2 * 0x3FFFF + 1 = 0x7FFFF, the last byte of the buffer.
  if (std::uint64_t{p[1]} - bufferStart_ >= kBufferSize ||
      bufferIndex(p[1], p[2], highLane) >= kBufferSize) {
    return status::kOutsideBuffer;
  }
  return status::kDone;
}

// Time for one location, or for the whole chip with ChipErase, which is a single step. Reading 32K
// bytes at 10 us each takes about 0.33 s.
std::uint64_t Programmer::stepTimeUs(OperationKind kind, int phase) const {
  if (options_.timing == SimTiming::Instant) return 0;
  const DeviceClass c = selected_ != nullptr ? selected_->deviceClass : DeviceClass::Eprom;
  const std::uint64_t write = c == DeviceClass::Eprom ? 100 : c == DeviceClass::Eeprom ? 200 : 20;
  switch (kind) {
    case OperationKind::Write:
      return write;
    case OperationKind::Program:
      // Phase 1 writes; the blank check before it and the compare after it run at reading speed.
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

// Answers a refused request at once; otherwise sets up the operation and switches the mode, after
// which runOperation() carries it on as time passes.
void Programmer::startOperation(OperationKind kind, const std::vector<std::uint32_t>& p,
                                std::uint64_t t) {
  const std::uint8_t check = checkOperation(kind, p);
  if (check != status::kDone) return emitStatus(check, t);
  Operation op;
  op.kind = kind;
  if (kind == OperationKind::Clear) {
    op.end = kBufferSize - 1;
  } else if (kind == OperationKind::ChipErase) {
    // One step clears all cells, so the range is a single location.
    op.end = 0;
  } else {
    op.start = p[0];
    op.end = p[1];
  }
  if (p.size() > 2) {
    if (usesBuffer(kind)) {
      op.mode = p[2];
    } else {
      op.value = p[2];
    }
  }
  // Parts that take a new value without an erase need no blank check before programming.
  op.phase =
      kind == OperationKind::Program && selected_->deviceClass == DeviceClass::Eeprom ? 1 : 0;
  // The phase must be chosen before the step time, which depends on it.
  op.cursor = op.start;
  op.stepUs = stepTimeUs(kind, op.phase);
  op.nextUs = t + op.stepUs;
  operation_ = op;
  mode_ = Mode::Operation;
  // With instant timing every step is due at t, so the whole operation finishes inside this call;
  // otherwise the first step is still to come.
  runOperation(t);
}

// Catches up to the given time. Each step gets its own due time rather than until, so an answer is
// stamped with the moment the operation really ended.
void Programmer::runOperation(std::uint64_t until) {
  while (mode_ == Mode::Operation && operation_.nextUs <= until) {
    if (stepOperation(operation_.nextUs)) return;
    // Uses the step time that the step may just have changed, so the first location of a new phase
    // already takes that phase's time.
    operation_.nextUs += operation_.stepUs;
  }
}

bool Programmer::stepOperation(std::uint64_t t) {
  return isDeviceOperation(operation_.kind) ? deviceStep(t) : bufferStep(t);
}

// Handles one device address and returns true once an answer has been sent. Program passes over
// the range up to three times: blank check (phase 0), write (1) and compare (2).
bool Programmer::deviceStep(std::uint64_t t) {
  Operation& op = operation_;
  const std::uint32_t a = op.cursor;
  const std::uint16_t blank = selected_->wordWide ? 0xFFFF : 0xFF;
  // Kinds without a mode work on the full cell.
  const std::uint16_t mask = usesBuffer(op.kind) ? laneMask(op.mode) : blank;
  std::uint16_t& cell = chip_.cells[a];
  const std::string address = hex("%05X", a);
  const bool blankPhase =
      op.kind == OperationKind::BlankCheck || (op.kind == OperationKind::Program && op.phase == 0);
  const bool writePhase =
      op.kind == OperationKind::Write || (op.kind == OperationKind::Program && op.phase == 1);
  const bool comparePhase =
      op.kind == OperationKind::Compare || (op.kind == OperationKind::Program && op.phase == 2);
  if (op.kind == OperationKind::ChipErase) {
    for (auto& c : chip_.cells) c = blank;
  } else if (op.kind == OperationKind::Erase) {
    cell = blank;
  } else if (op.kind == OperationKind::Read) {
    storeWord(a, op.mode, cell);
    op.sum = static_cast<std::uint16_t>(op.sum + byteSum(cell, mask));
  } else if (blankPhase) {
    // Bits outside the mode may be programmed already, so the odd half can be blank while the even
    // half holds data.
    if ((cell & mask) != mask) {
      finishOperation("10:" + address + "," + datum(cell), t);
      return true;
    }
  } else {
    const std::uint16_t want = bufferWord(a, op.mode);
    if (writePhase) {
      if (selected_->deviceClass == DeviceClass::Eeprom) {
        // EEPROM cells take the new bits in both directions; bits outside the mask stay as they
        // were.
        cell = static_cast<std::uint16_t>((cell & ~mask) | (want & mask));
      } else {
        cell = static_cast<std::uint16_t>(cell & (want | ~mask));  // bits only go from 1 to 0
      }
      // Fresh data under a lit eraser restarts the exposure time.
      if (eraserOn_) {
        uvPending_ = true;
        uvSinceUs_ = t;
      }
    }
    // A write is verified in the same step. On an EPROM cell of 0x0F, writing 0xF0 leaves 0x00, so
    // the answer is 11 with F0 wanted and 00 found.
    if (((cell ^ want) & mask) != 0) {
      const char* code = writePhase ? "11:" : "12:";
      finishOperation(code + address + "," + datum(want) + "," + datum(cell), t);
      return true;
    }
    // Program adds to the sum in its compare phase alone, otherwise each cell would count twice.
    // The sum keeps its low 16 bits.
    if (op.kind == OperationKind::Write || comparePhase) {
      op.sum = static_cast<std::uint16_t>(op.sum + byteSum(cell, mask));
    }
  }
  // The end is inclusive, so it is tested before the cursor moves.
  if (op.cursor < op.end) {
    ++op.cursor;
    return false;
  }
  // The next phase starts over at the first address.
  if (op.kind == OperationKind::Program && op.phase < 2) {
    ++op.phase;
    op.cursor = op.start;
    op.stepUs = stepTimeUs(op.kind, op.phase);
    return false;
  }
  const bool withSum = usesBuffer(op.kind);
  finishOperation(withSum ? "00:" + hex("%04X", op.sum) : std::string("00"), t);
  return true;
}

// Handles one buffer address and returns true once the operation has answered.
bool Programmer::bufferStep(std::uint64_t t) {
  Operation& op = operation_;
  const std::uint32_t i = op.cursor;
  switch (op.kind) {
    case OperationKind::Clear:
      buffer_[i] = 0xFF;
      break;
    case OperationKind::Search:
      // The cursor rises, so the match reported is the one at the lowest address.
      if (buffer_[i] == op.value) {
        finishOperation("00:" + hex("%05X", i), t);
        return true;
      }
      break;
    case OperationKind::Fill:
      buffer_[i] = static_cast<std::uint8_t>(op.value);
      break;
    case OperationKind::Invert:
      buffer_[i] = static_cast<std::uint8_t>(~buffer_[i]);
      break;
    case OperationKind::Move: {
      // Overlapping ranges copy from the far end first, so no byte is overwritten before it moved.
      const std::uint32_t k = op.value > op.start ? op.end - (i - op.start) : i;
      // Moving 0x10-0x13 to 0x12 starts with k = 0x13, copied to 0x15, and ends with 0x10, copied
      // to 0x12.
      buffer_[op.value + (k - op.start)] = buffer_[k];
      break;
    }
    default:
      break;
  }
  if (op.cursor < op.end) {
    ++op.cursor;
    return false;
  }
  switch (op.kind) {
    case OperationKind::Search:
      // Reaching the end of a search means that no byte matched.
      finishOperation(hex("%02X", status::kNotFound), t);
      break;
    case OperationKind::Move:
      finishOperation("00:" + hex("%05X", op.value), t);
      break;
    case OperationKind::Clear:
      finishOperation("00", t);
      break;
    default:
      // Fill and Invert answer with their start address, Move above with its destination.
      finishOperation("00:" + hex("%05X", op.start), t);
      break;
  }
  return true;
}

// Locations already handled keep their new contents; nothing is rolled back.
void Programmer::abortOperation(std::uint64_t t) {
  mode_ = Mode::Command;
  emitStatus(status::kBreak, t);
}

void Programmer::finishOperation(std::string_view answer, std::uint64_t t) {
  // Leaving Mode::Operation is what ends the loop in runOperation().
  mode_ = Mode::Command;
  emit(answer, t);
}

}  // namespace kvr7::sim
