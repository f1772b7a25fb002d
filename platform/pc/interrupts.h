// The CPU's interrupt flag and the interrupt vector table.
//
// A vector holds the far address of its handler (what DOS get-vector returns, and where a resident
// program keeps its signature) and the handler itself.  Hardware interrupts reach their handler
// through the PC model; software interrupts (INT n) are raised with a register set.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/pc/far_memory.h"

namespace kvr7 {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  bool carry = false;
};

using InterruptHandler = std::function<void(Registers&)>;

struct InterruptVector {
  FarPtr address;            // 0000:0000 when nothing is installed
  InterruptHandler handler;  // empty when nothing is installed
};

class InterruptVectorTable {
 public:
  // DOS get-vector and set-vector.
  const InterruptVector& get(std::uint8_t number) const { return vectors_[number]; }
  void set(std::uint8_t number, InterruptVector vector) { vectors_[number] = std::move(vector); }
  // INT number: calls the handler; false when the vector holds none.
  bool raise(std::uint8_t number, Registers& registers) const;

 private:
  std::array<InterruptVector, 256> vectors_{};
};

// CLI and STI.
class Cpu {
 public:
  void disableInterrupts() { interruptsEnabled_ = false; }
  void enableInterrupts() { interruptsEnabled_ = true; }
  bool interruptsEnabled() const { return interruptsEnabled_; }

 private:
  bool interruptsEnabled_ = true;
};

}  // namespace kvr7
