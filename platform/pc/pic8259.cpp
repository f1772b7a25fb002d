#include "platform/pc/pic8259.h"

namespace kvr7 {

std::uint8_t Pic8259::in(std::uint16_t offset) {
  if (offset == 1) return mask_;
  return inService_;  // OCW3 register selection is not modelled: reads give the in-service set
}

void Pic8259::out(std::uint16_t offset, std::uint8_t value) {
  if (offset == 1) {
    mask_ = value;
    return;
  }
  if (value == 0x20) {  // non-specific end of interrupt: the highest-priority one in service
    ++eoiCount_;
    for (int irq = 0; irq < 8; ++irq) {
      const auto bit = static_cast<std::uint8_t>(1u << irq);
      if ((inService_ & bit) != 0) {
        inService_ = static_cast<std::uint8_t>(inService_ & ~bit);
        break;
      }
    }
  }
}

bool Pic8259::accepts(int irq) const {
  const auto bit = static_cast<std::uint8_t>(1u << irq);
  if ((mask_ & bit) != 0) return false;
  // An interrupt of the same or higher priority (lower number) in service holds this one off.
  const auto sameOrHigher = static_cast<std::uint8_t>((bit << 1) - 1);
  return (inService_ & sameOrHigher) == 0;
}

void Pic8259::beginService(int irq) {
  inService_ = static_cast<std::uint8_t>(inService_ | (1u << irq));
}

}  // namespace kvr7
