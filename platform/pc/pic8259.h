// The master 8259 interrupt controller at ports 0x20 (commands, end of interrupt) and 0x21 (mask).
#pragma once

#include <cstdint>

#include "platform/pc/port_bus.h"

namespace kvr7 {

class Pic8259 final : public PortDevice {
 public:
  std::uint8_t in(std::uint16_t offset) override;
  void out(std::uint16_t offset, std::uint8_t value) override;

  // True when IRQ irq (0..7) is unmasked and no interrupt of the same or higher priority is in
  // service.
  bool accepts(int irq) const;
  // Marks irq in service; the handler's end-of-interrupt (0x20 to port 0x20) clears it.
  void beginService(int irq);

  std::uint8_t mask() const { return mask_; }
  int endOfInterruptCount() const { return eoiCount_; }

 private:
  std::uint8_t mask_ = 0xFF;  // the BIOS leaves unused IRQs masked
  std::uint8_t inService_ = 0;
  int eoiCount_ = 0;
};

}  // namespace kvr7
