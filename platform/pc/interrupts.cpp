#include "platform/pc/interrupts.h"

namespace kvr7 {

bool InterruptVectorTable::raise(std::uint8_t number, Registers& registers) const {
  const InterruptHandler& handler = vectors_[number].handler;
  if (!handler) return false;
  // A copy, so that a handler that replaces its own vector keeps running safely.
  InterruptHandler call = handler;
  call(registers);
  return true;
}

}  // namespace kvr7
