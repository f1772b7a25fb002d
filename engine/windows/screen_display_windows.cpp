/*
 * Builds the Windows display as a console renderer on the caller's clock, passing on only the
 * frames option.
 */
#include "engine/screen_display.h"
#include "engine/windows/console_renderer.h"

namespace kvr7 {

std::unique_ptr<ScreenDisplay> makeScreenDisplay(Clock& clock,
                                                 const ScreenDisplayOptions& options) {
  ConsoleOptions console;
  console.frames = options.frames;
  return std::make_unique<ConsoleRenderer>(clock, console);
}

}  // namespace kvr7
