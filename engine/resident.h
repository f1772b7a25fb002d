// The window engine as a resident program: "we" installs it at its interrupt, "we -d" (or
// "we /d") removes it again.
//
// Install puts a small code block at the interrupt's vector: a short jump over the signature
// "WENGIN" at offsets 3 to 8, so that a client recognises the engine by the vector alone.  The
// interrupt is chosen by the first environment string "WENGIN=" followed by two hexadecimal
// digits 0-9/A-F (0xF4 when there is none).  Removal gives the vector back as it was found; it is
// refused while another program has taken the vector over.
//
// Usage (one instance per program, owned by its main):
//   ResidentEngine resident({pc.vectors(), pc.farMemory(), pc.keyboard(), pc.clock(), renderer,
//                            &consoleStream, env, console.err});
//   registerEngineCommands(interpreter, resident);   // "we", "we -d", "we /d"
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/engine_interface.h"
#include "engine/renderer.h"
#include "engine/window_engine.h"
#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "platform/dos/command_interpreter.h"
#include "platform/pc/far_memory.h"
#include "platform/pc/interrupts.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"

namespace kvr7 {

struct EngineServices {
  InterruptVectorTable& vectors;
  FarMemory& memory;
  Keyboard& keyboard;
  Clock& clock;
  Renderer& renderer;
  RedirectableOutputStream* console;  // shown on the engine's screen while it draws; may be null
  const Environment& env;
  OutputStream& messages;  // where "we" reports a refusal
};

class ResidentEngine {
 public:
  explicit ResidentEngine(EngineServices services);
  // Removes the engine if it is still installed.
  ~ResidentEngine();
  ResidentEngine(const ResidentEngine&) = delete;
  ResidentEngine& operator=(const ResidentEngine&) = delete;

  // "we": 0 when installed; 1 (and a message) when already resident.
  int install();
  // "we -d": 0 when removed; 1 (and a message) when not resident or the vector was taken over.
  int remove();
  // The command with the arguments after its name: "" installs, "-d" or "/d" removes; anything
  // else is refused with a usage message and 1.
  int runCommand(std::string_view arguments);

  bool installed() const { return engine_ != nullptr; }
  std::uint8_t interruptNumber() const { return interrupt_; }
  // The installed engine (nullptr when not resident), for hosts and tests.
  WindowEngine* engine() { return engine_.get(); }

 private:
  EngineServices services_;
  std::unique_ptr<WindowEngine> engine_;
  std::uint8_t interrupt_ = kDefaultEngineInterrupt;
  InterruptVector previous_;
  FarPtr codeAddress_;
  std::array<std::uint8_t, 16> code_{};
};

// Registers the built-in command "we" (with "-d" and "/d") with the command interpreter.
void registerEngineCommands(CommandInterpreter& interpreter, ResidentEngine& resident);

}  // namespace kvr7
