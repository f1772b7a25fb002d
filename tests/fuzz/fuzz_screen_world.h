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

#include "engine/headless_renderer.h"
#include "engine/resident.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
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

struct ScreenWorld {
  explicit ScreenWorld(int fallbackKey) : keys(fallbackKey) {
    env.set("KVR7_DRIVES", "C=" + scratchDirectory().string());
    env.set("PATH", "");
    dos = std::make_unique<Dos>(env, scratchDirectory().string());
    dos->setCriticalErrorHandler([](int) { return CriticalAnswer::Fail; });
    frame = std::make_unique<Frame>(link, screen, console, *dos, shell);
    FUZZ_REQUIRE(resident.install() == 0);
    screenOpen(screen);
  }
  ~ScreenWorld() {
    screenClose(screen);
    resident.remove();
  }
  ScreenWorld(const ScreenWorld&) = delete;
  ScreenWorld& operator=(const ScreenWorld&) = delete;

  FakeEnvironment env;
  VirtualClock clock;
  FuzzKeyboard keys;
  Pc pc{clock, keys};
  HeadlessRenderer renderer;
  CapturedOutputStream stdoutCapture, err, con;
  RedirectableOutputStream out{stdoutCapture};
  Console console{out, err, con};
  CommandInterpreter shell{env};
  ResidentEngine resident{{pc.vectors(), pc.farMemory(), keys, clock, renderer, &out, env, err}};
  EngineClient client{pc.vectors(), pc.farMemory(), env};
  Screen screen{client};
  Link link{pc, Program::Kvr7};
  std::unique_ptr<Dos> dos;
  std::unique_ptr<Frame> frame;
};

}  // namespace kvr7::fuzz
