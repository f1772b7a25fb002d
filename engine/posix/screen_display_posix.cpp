/*
 * Makes the POSIX display, a TerminalRenderer on the given clock, passing on the escape delay and
 * frame style from the options.
 */
#include "engine/screen_display.h"
#include "engine/terminal_renderer.h"

namespace kvr7 {

std::unique_ptr<ScreenDisplay> makeScreenDisplay(Clock& clock,
                                                 const ScreenDisplayOptions& options) {
  TerminalOptions terminal;
  terminal.escDelayMs = options.escDelayMs;
  terminal.frames = options.frames;
  return std::make_unique<TerminalRenderer>(clock, terminal);
}

}  // namespace kvr7
