// What the terminal keyboard does the same way on every system, around the reads of its own
// system's file (posix/, windows/).
#include "platform/terminal/keyboard.h"

namespace kvr7 {

bool TerminalKeyboard::keyWaiting() {
  fill();
  return decoder_.hasKey();
}

int TerminalKeyboard::takeKey() {
  if (!decoder_.hasKey()) fill();
  return decoder_.takeKey();
}

bool TerminalKeyboard::takeInTyped() {
  if (!waitHandle().valid()) return false;
  return readAvailable();
}

void TerminalKeyboard::discardTyped() {
  if (waitHandle().valid()) readAvailable();
  decoder_.discard();
}

void TerminalKeyboard::resume() {
  suspended_ = false;
}

}  // namespace kvr7
