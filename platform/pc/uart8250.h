// An 8250-compatible UART, register by register, wired to a Line.
//
// Offsets from the base: +0 RBR/THR (DLL with DLAB), +1 IER (DLM with DLAB), +2 IIR, +3 LCR,
// +4 MCR, +5 LSR, +6 MSR.  Divisor writes become the line's speed when DLAB is cleared again,
// MCR writes become DTR and RTS on the line, and MSR reads the line's CTS.  The receiver holds one
// byte (no FIFO): a byte is taken from the line only when the receive buffer is empty.
#pragma once

#include <cstdint>

#include "platform/lines/line.h"
#include "platform/pc/port_bus.h"

namespace kvr7 {

namespace uart {
inline constexpr std::uint16_t kRbrThr = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5,
                               kMsr = 6;
inline constexpr std::uint8_t kLsrDataReady = 0x01, kLsrThrEmpty = 0x20, kLsrTxEmpty = 0x40;
inline constexpr std::uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrDcd = 0x80;
inline constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08;
inline constexpr std::uint8_t kLcrDlab = 0x80;
inline constexpr std::uint8_t kIerReceivedData = 0x01;
inline constexpr std::uint8_t kIirNonePending = 0x01, kIirReceivedData = 0x04;
}  // namespace uart

class Uart8250 final : public PortDevice {
 public:
  explicit Uart8250(Line* line = nullptr) : line_(line) {}
  void attach(Line* line) { line_ = line; }
  Line* line() const { return line_; }

  std::uint8_t in(std::uint16_t offset) override;
  void out(std::uint16_t offset, std::uint8_t value) override;

  // Loads the receive buffer from the line when it is empty; true when a byte was loaded.
  bool takeFromLine();
  // The UART's interrupt output: received data waiting, enabled in IER, and OUT2 set.
  bool interruptRequested() const;

  std::uint16_t divisor() const { return divisor_; }
  std::uint32_t baud() const { return divisor_ == 0 ? 0 : 115200u / divisor_; }
  std::uint8_t lineControl() const { return lcr_; }
  std::uint8_t modemControl() const { return mcr_; }
  std::uint8_t interruptEnable() const { return ier_; }
  bool receiveBufferFull() const { return rbrFull_; }

 private:
  Line* line_;
  std::uint8_t rbr_ = 0;
  bool rbrFull_ = false;
  std::uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scratch_ = 0;
  std::uint16_t divisor_ = 12;
};

}  // namespace kvr7
