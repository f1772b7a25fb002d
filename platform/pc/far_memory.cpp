/*
 * Gives host memory and callable procedures segment:offset addresses and turns these back. A
 * region's segment follows from its slot in the vector, and procedures share one segment above the
 * regions, so the segment alone tells the two kinds apart.
 */
#include "platform/pc/far_memory.h"

#include <algorithm>

namespace kvr7 {

namespace {
constexpr std::uint16_t kFirstSegment = 0x1000;
constexpr std::uint16_t kSegmentStep = 0x10;  // regions are told apart by their segment
constexpr std::uint16_t kProcedureSegment = 0xF000;
constexpr std::size_t kMaxRegions = (kProcedureSegment - kFirstSegment) / kSegmentStep;
}  // namespace

FarPtr FarMemory::map(void* base, std::size_t length) {
  auto* bytes = static_cast<std::uint8_t*>(base);
  if (length > 0x10000) length = 0x10000;
  for (std::size_t i = 0; i < regions_.size(); ++i) {
    if (regions_[i].base == nullptr || regions_[i].base == bytes) {
      regions_[i] = {bytes, length};
      return {0, static_cast<std::uint16_t>(kFirstSegment + i * kSegmentStep)};
    }
  }
  if (regions_.size() >= kMaxRegions) return {};
  regions_.push_back({bytes, length});
  return {0, static_cast<std::uint16_t>(kFirstSegment + (regions_.size() - 1) * kSegmentStep)};
}

void FarMemory::unmap(void* base) {
  for (Region& r : regions_) {
    // The slot is emptied, not erased: erasing would shift later regions to other segments. map
    // may fill it again.
    if (r.base == base) r = {nullptr, 0};
  }
}

std::uint8_t* FarMemory::resolve(FarPtr p, std::size_t length) const {
  if (p.segment < kFirstSegment || p.segment >= kProcedureSegment) return nullptr;
  if ((p.segment - kFirstSegment) % kSegmentStep != 0) return nullptr;
  const std::size_t index = (p.segment - kFirstSegment) / kSegmentStep;
  if (index >= regions_.size() || regions_[index].base == nullptr) return nullptr;
  const Region& r = regions_[index];
  // Added as size_t, so the sum does not wrap at 16 bits: 0xFFF0 + 0x20 is 0x10010, past even a
  // full region.
  if (std::size_t{p.offset} + length > r.length) return nullptr;
  return r.base + p.offset;
}

FarPtr FarMemory::mapProcedure(FarProcedure procedure) {
  procedures_.push_back(std::move(procedure));
  // Offsets count from 1: the first procedure is at F000:0001, and offset 0 holds none.
  return {static_cast<std::uint16_t>(procedures_.size()), kProcedureSegment};
}

std::uint16_t FarMemory::callFar(FarPtr p, std::span<const std::uint16_t> args) const {
  if (p.segment != kProcedureSegment || p.offset == 0 || p.offset > procedures_.size()) return 0;
  const FarProcedure& procedure = procedures_[p.offset - 1];
  if (!procedure) return 0;
  // Runs a copy, since a procedure that maps another may make the vector move its elements during
  // the call.
  FarProcedure call = procedure;
  return call(args);
}

}  // namespace kvr7
