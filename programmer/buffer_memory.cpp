/*
 * Keeps the buffer RAM, the socketed chip and the UV eraser's clock, and translates between device
 * addresses and buffer bytes. The eraser has no timer of its own: callers pass in the time,
 * eraseDueUs() tells when the exposure ends, and runEraser() blanks the chip once that time has
 * come. The address helpers read the selected part without a null check, so a part must be
 * selected before they are called.
 */
#include "programmer/buffer_memory.h"

#include <algorithm>
#include <limits>

namespace kvr7::sim {
namespace {

constexpr std::uint64_t kRealisticUvUs = 60'000'000;

// The UV time of the options: the uv key, else none with instant timing and a minute otherwise.
std::uint64_t uvEraseUs(const SimOptions& options) {
  // The option is in milliseconds, the result in microseconds: 500 becomes 500000.
  if (options.uvEraseMs != 0) return std::uint64_t{options.uvEraseMs} * 1000u;
  return options.timing == SimTiming::Instant ? 0 : kRealisticUvUs;
}

}  // namespace

BufferMemory::BufferMemory(const SimOptions& options)
    : buffer(kBufferSize, 0xFF), uvEraseUs_(uvEraseUs(options)) {}

void BufferMemory::powerUp() {
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xFF});
  selected = chip.type;
  makerName = "-";
  deviceName = selected != nullptr ? std::string(selected->name) : std::string();
  bufferStart = 0;
  bufferType = 0;
  eraserOn_ = false;
  uvPending_ = false;
}

void BufferMemory::insertChip(const CatalogueDevice& type) {
  // The pointer is kept, so type must outlive the chip. The selection does not change here;
  // powerUp() copies it from the chip.
  chip.type = &type;
  chip.cells.assign(lastAddressOf(type) + 1u, type.wordWide ? 0xFFFF : 0xFF);
}

void BufferMemory::switchEraser(bool on, std::uint64_t nowUs) {
  eraserOn_ = on;
  // Switching on starts an exposure at nowUs; switching off drops one that has not finished.
  uvPending_ = on;
  uvSinceUs_ = nowUs;
}

void BufferMemory::chipWritten(std::uint64_t nowUs) {
  if (!eraserOn_) return;
  uvPending_ = true;
  uvSinceUs_ = nowUs;
}

std::uint64_t BufferMemory::eraseDueUs() const {
  // The largest value lies later than any real time, so runEraser() returns early while no
  // exposure runs.
  if (!eraserOn_ || !uvPending_) return std::numeric_limits<std::uint64_t>::max();
  return uvSinceUs_ + uvEraseUs_;
}

void BufferMemory::runEraser(std::uint64_t nowUs) {
  if (nowUs < eraseDueUs()) return;
  // One exposure erases once; another starts with chipWritten() or switchEraser().
  uvPending_ = false;
  // Ultraviolet light erases only windowed EPROMs; EEPROM and flash parts are untouched.
  if (chip.type != nullptr && chip.type->deviceClass == DeviceClass::Eprom) {
    std::fill(chip.cells.begin(), chip.cells.end(),
              static_cast<std::uint16_t>(chip.type->wordWide ? 0xFFFF : 0xFF));
  }
}

std::uint16_t BufferMemory::laneMask(std::uint32_t mode) const {
  if (!selected->wordWide) return 0xFF;
  if (mode == kModeAll) return 0xFFFF;
  // The even buffer bytes are the low byte of each word for buffer type 0, the high one for 1.
  const bool evenIsLow = bufferType == 0;
  // With buffer type 1, EVEN gives 0xFF00 and ODD gives 0x00FF.
  return (mode == kModeEven) == evenIsLow ? 0x00FF : 0xFF00;
}

std::uint32_t BufferMemory::bufferIndex(std::uint32_t deviceAddress, std::uint32_t mode,
                                        int lane) const {
  // With bufferStart 0x100, address 0x103 gives rel 3: a word uses bytes 6 and 7, a byte-wide part
  // byte 3 (ALL), 6 (EVEN) or 7 (ODD). An address below bufferStart would wrap around.
  const std::uint32_t rel = deviceAddress - bufferStart;
  if (selected->wordWide) return 2 * rel + static_cast<std::uint32_t>(lane);
  if (mode == kModeEven) return 2 * rel;
  if (mode == kModeOdd) return 2 * rel + 1;
  return rel;
}

std::uint16_t BufferMemory::bufferWord(std::uint32_t deviceAddress, std::uint32_t mode) const {
  if (!selected->wordWide) return buffer[bufferIndex(deviceAddress, mode, 0)];
  const std::uint16_t even = buffer[bufferIndex(deviceAddress, mode, 0)];
  const std::uint16_t odd = buffer[bufferIndex(deviceAddress, mode, 1)];
  return bufferType == 0 ? static_cast<std::uint16_t>(even | (odd << 8))
                         : static_cast<std::uint16_t>((even << 8) | odd);
}

void BufferMemory::storeWord(std::uint32_t deviceAddress, std::uint32_t mode, std::uint16_t value) {
  if (!selected->wordWide) {
    buffer[bufferIndex(deviceAddress, mode, 0)] = static_cast<std::uint8_t>(value);
    return;
  }
  const std::uint16_t mask = laneMask(mode);
  const auto low = static_cast<std::uint8_t>(value & 0xFF);
  const auto high = static_cast<std::uint8_t>(value >> 8);
  const int lowLane = bufferType == 0 ? 0 : 1;
  // The byte of a lane outside the mode keeps what the buffer held.
  if (mask & 0x00FF) buffer[bufferIndex(deviceAddress, mode, lowLane)] = low;
  if (mask & 0xFF00) buffer[bufferIndex(deviceAddress, mode, 1 - lowLane)] = high;
}

}  // namespace kvr7::sim
