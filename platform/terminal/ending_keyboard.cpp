/*
 * Looks for an ending signal before each key request and reports it to onEnding_ ahead of the
 * inner keyboard.
 */
#include "platform/terminal/signals.h"

namespace kvr7 {

void EndingKeyboard::endIfSignalled() {
  if (const int sig = signals::endingSignal(); sig != 0 && onEnding_) onEnding_(sig);
}

bool EndingKeyboard::keyWaiting() {
  endIfSignalled();
  return inner_.keyWaiting();
}

int EndingKeyboard::takeKey() {
  endIfSignalled();
  return inner_.takeKey();
}

}  // namespace kvr7
