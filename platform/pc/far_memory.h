// Real-mode far pointers (segment:offset) over host memory.
//
// The program hands the window engine and DOS addresses of its own records (a parameter block, a
// table of entry points, text buffers).  A region of host memory is mapped to a segment of its own
// (offset 0 at the region's start), so a far pointer can be stored in a record as two 16-bit
// words and resolved again by the other side.  Far procedures (entry points handed out by a
// resident program) are mapped the same way and called with their 16-bit arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kvr7 {

struct FarPtr {
  std::uint16_t offset = 0;
  std::uint16_t segment = 0;
  bool isNull() const { return offset == 0 && segment == 0; }
  std::uint32_t packed() const { return (std::uint32_t{segment} << 16) | offset; }
  static FarPtr fromPacked(std::uint32_t v) {
    return {static_cast<std::uint16_t>(v & 0xFFFF), static_cast<std::uint16_t>(v >> 16)};
  }
  friend bool operator==(FarPtr, FarPtr) = default;
};

// A far procedure: arguments as pushed (first argument first), 16-bit result.
using FarProcedure = std::function<std::uint16_t(std::span<const std::uint16_t> args)>;

class FarMemory {
 public:
  // Maps a region of at most 64 KiB; the region must outlive its mapping.
  FarPtr map(void* base, std::size_t length);
  // Removes the mapping of the region that starts at base.
  void unmap(void* base);
  // Host address of length bytes at p, or nullptr when they are not all inside one mapped region.
  std::uint8_t* resolve(FarPtr p, std::size_t length) const;

  FarPtr mapProcedure(FarProcedure procedure);
  // Calls the procedure at p; an address that holds no procedure returns 0 and does nothing.
  std::uint16_t callFar(FarPtr p, std::span<const std::uint16_t> args) const;

 private:
  struct Region {
    std::uint8_t* base;
    std::size_t length;
  };
  std::vector<Region> regions_;  // segment = kFirstSegment + index * kSegmentStep
  std::vector<FarProcedure> procedures_;
};

}  // namespace kvr7
