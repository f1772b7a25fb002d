/*
 * Writes BEL and flushes at once, so a buffering stream passes it on.
 */
#include "platform/pc/speaker.h"

namespace kvr7 {

void Speaker::beep() {
  console_.write("\a");
  console_.flush();
}

}  // namespace kvr7
