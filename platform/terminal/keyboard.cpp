/*
 * Sleeps on a clock until a key comes, and plays scripted keys at their times.
 */
#include "platform/terminal/keyboard.h"

namespace kvr7 {

int waitForKey(Keyboard& keyboard, Clock& clock) {
  while (!keyboard.keyWaiting()) clock.waitForInput(keyboard.keyDueUs());
  return keyboard.takeKey();
}

void ScriptedKeyboard::pressExtended(std::uint8_t scanCode, std::uint64_t atUs) {
  press(0, atUs);
  press(scanCode, atUs);
}

bool ScriptedKeyboard::keyWaiting() {
  // Only the front key is tested: a later one with an earlier time waits behind it.
  return !keys_.empty() && keys_.front().atUs <= clock_.nowUs();
}

int ScriptedKeyboard::takeKey() {
  if (!keyWaiting()) return -1;
  const int code = keys_.front().code;
  keys_.pop_front();
  return code;
}

}  // namespace kvr7
