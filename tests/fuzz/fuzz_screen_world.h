// What the full-screen targets share: the PC on a virtual clock with the fuzzer's keys, the real
// window engine resident on its headless renderer, the engine client and screen toolkit opened as
// kvr7 opens them, and a frame over a DOS whose C: drive is the process's scratch directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "apps/kvr7_world.h"
#include "engine/headless_renderer.h"
#include "engine/resident.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "screen/frame.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_world.h"

namespace kvr7::fuzz {

// The scripted key codes, one per read; once they are used up every read gets the fallback key,
// and the keys given so are counted (a caller that never ends shows as a growing count).
class FuzzKeyboard final : public Keyboard {
 public:
  explicit FuzzKeyboard(int fallback) : fallback_(fallback) {}
  void press(int code) { keys_.push_back(code); }
  void pressExtended(std::uint8_t scanCode) {
    press(0);
    press(scanCode);
  }
  bool keyWaiting() override { return true; }
  int takeKey() override {
    if (keys_.empty()) {
      if (fallbacksGiven == 0 && onFirstFallback) onFirstFallback();
      ++fallbacksGiven;
      // Nothing keeps asking for keys for ever: a caller that does is stopped here.
      FUZZ_REQUIRE(fallbacksGiven < kFallbackLimit);
      return fallback_;
    }
    const int code = keys_.front();
    keys_.pop_front();
    return code;
  }
  std::size_t left() const { return keys_.size(); }

  static constexpr std::size_t kFallbackLimit = 1000;
  std::size_t fallbacksGiven = 0;
  // Called when the scripted keys have run out, before the first fallback key is given (to look
  // at the screen while the caller waits).
  std::function<void()> onFirstFallback;

 private:
  int fallback_;
  std::deque<int> keys_;
};

// C: is the scratch directory; PATH is empty.
inline FakeEnvironment screenWorldEnvironment() {
  FakeEnvironment env;
  env.set("KVR7_DRIVES", "C=" + scratchDirectory().string());
  env.set("PATH", "");
  return env;
}

struct ScreenWorld {
  explicit ScreenWorld(int fallbackKey) : keys(fallbackKey) {
    dos.setCriticalErrorHandler([](int) { return CriticalAnswer::Fail; });
    FUZZ_REQUIRE(resident.install() == 0);
    screenOpen(screen);
  }
  ~ScreenWorld() {
    screenClose(screen);
    resident.remove();
  }
  ScreenWorld(const ScreenWorld&) = delete;
  ScreenWorld& operator=(const ScreenWorld&) = delete;

  FakeEnvironment env = screenWorldEnvironment();
  VirtualClock clock;
  FuzzKeyboard keys;
  HeadlessRenderer renderer;
  CapturedOutputStream stdoutCapture, err, con;
  Kvr7World world{
      {env, clock, keys, renderer, stdoutCapture, err, con, scratchDirectory().string()}};
  // The world's records under the names the targets use.
  ResidentEngine& resident = world.resident;
  Screen& screen = world.screen;
  Dos& dos = world.dos;
  Frame& frame = world.frame;
};

}  // namespace kvr7::fuzz
