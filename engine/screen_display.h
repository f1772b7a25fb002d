// The real display kvr7 draws its screen on, whichever the system has: a terminal through
// ncursesw on POSIX systems (engine/terminal_renderer.h), the Windows console through its own
// cells (engine/windows/console_renderer.h).  It is the engine's renderer and the PC's keyboard at
// once, and it holds the keyboard for the program from its start.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/frame_style.h"
#include "engine/renderer.h"
#include "platform/clock/clock.h"
#include "platform/terminal/keyboard.h"

namespace kvr7 {

class ScreenDisplay : public Renderer, public Keyboard {
 public:
  // Checks that the display can show the screen; false with error() saying why.
  virtual bool usable() = 0;
  virtual const std::string& error() const = 0;
  // Takes the keyboard from the program's start, before the screen opens: nothing typed is
  // echoed, and Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q are keys.  releaseKeyboard() gives it back as
  // found (before a shell runs), throwing away what was typed and not read.
  virtual bool holdKeyboard() = 0;
  virtual void releaseKeyboard() = 0;
  // Clears the screen the program was started from and puts the cursor at its top left (the
  // program's last act before its closing line).
  virtual void clearConsole() = 0;
};

struct ScreenDisplayOptions {
  std::uint32_t escDelayMs = 50;     // a terminal's wait for the rest of an ESC sequence
  std::optional<FrameStyle> frames;  // nothing: measured at the first open
};

// The display of this system, on the program's own terminal or console.
std::unique_ptr<ScreenDisplay> makeScreenDisplay(Clock& clock, const ScreenDisplayOptions& options);

}  // namespace kvr7
