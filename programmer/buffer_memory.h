// What the programmer holds: 512 KB of buffer RAM with its setup (buffer start and type), the
// selected part, the chip in the socket and the UV eraser over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "programmer/device_catalogue.h"
#include "programmer/sim_options.h"

namespace kvr7::sim {

inline constexpr std::uint32_t kBufferSize = 0x80000;

// The device modes of WT, RD, PG and CP.
inline constexpr std::uint32_t kModeAll = 0, kModeOdd = 1, kModeEven = 2;

// The chip in the socket: one cell per device address (byte-wide parts use the low 8 bits).
struct Chip {
  const CatalogueDevice* type = nullptr;
  std::vector<std::uint16_t> cells;
};

class BufferMemory {
 public:
  explicit BufferMemory(const SimOptions& options);

  // Power-up: the buffer RAM is 0xFF, the setup back to its defaults, the eraser off; the part
  // selected is the one in the socket (the selection is kept with the chip), and the chip keeps
  // its contents.
  void powerUp();
  void insertChip(const CatalogueDevice& type);  // a new blank chip of that part

  std::vector<std::uint8_t> buffer;
  Chip chip;
  const CatalogueDevice* selected = nullptr;
  std::string makerName = "-";
  std::string deviceName;
  std::uint32_t bufferStart = 0;
  std::uint8_t bufferType = 0;

  // The eraser.  While it is on for the UV time, an EPROM in the socket becomes blank; a write
  // while it is on starts the exposure again.
  void switchEraser(bool on, std::uint64_t nowUs);
  bool eraserOn() const { return eraserOn_; }
  void chipWritten(std::uint64_t nowUs);
  // When the exposure running now erases the chip; UINT64_MAX when none runs.
  std::uint64_t eraseDueUs() const;
  void runEraser(std::uint64_t nowUs);

  // The buffer side of device address a under the selected part, the buffer setup and a mode.
  // Byte-wide parts take every byte (ALL), or the even or odd bytes of a 16-bit image (EVEN,
  // ODD); a word takes two bytes, lane 0 the even one.
  std::uint32_t bufferIndex(std::uint32_t deviceAddress, std::uint32_t mode, int lane) const;
  // The bits of a cell that a mode works on.
  std::uint16_t laneMask(std::uint32_t mode) const;
  std::uint16_t bufferWord(std::uint32_t deviceAddress, std::uint32_t mode) const;
  void storeWord(std::uint32_t deviceAddress, std::uint32_t mode, std::uint16_t value);

 private:
  std::uint64_t uvEraseUs_;  // the UV light that erases an EPROM
  bool eraserOn_ = false;
  bool uvPending_ = false;
  std::uint64_t uvSinceUs_ = 0;
};

}  // namespace kvr7::sim
