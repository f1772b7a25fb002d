/*
 * Takes keys from the keyboard of the link's PC, waiting for one or emptying the queue.
 */
#include "screen/frame.h"

#include "platform/terminal/keyboard.h"

namespace kvr7 {

int readKeyByte(Frame& frame) {
  return waitForKey(frame.link.pc.keyboard(), frame.link.pc.clock());
}

void dropWaitingKeys(Frame& frame) {
  Keyboard& keyboard = frame.link.pc.keyboard();
  while (keyboard.keyWaiting()) keyboard.takeKey();
}

}  // namespace kvr7
