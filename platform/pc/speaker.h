// The PC speaker: a beep rings the terminal bell on the console stream.
#pragma once

#include "platform/terminal/console.h"

namespace kvr7 {

class Speaker {
 public:
  explicit Speaker(OutputStream& console) : console_(console) {}
  // One short tone.
  void beep();

 private:
  OutputStream& console_;
};

}  // namespace kvr7
