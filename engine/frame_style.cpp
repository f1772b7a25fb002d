/*
 * Chooses a frame style by exact lower-case name or by measured width, where any width but 2 gives
 * Unicode.
 */
#include "engine/frame_style.h"

namespace kvr7 {

std::optional<FrameStyle> frameStyleFromName(std::string_view name) {
  if (name == "unicode") return FrameStyle::Unicode;
  if (name == "lines") return FrameStyle::Lines;
  if (name == "ascii") return FrameStyle::Ascii;
  return std::nullopt;
}

FrameStyle frameStyleForWidth(int columns) {
  return columns == 2 ? FrameStyle::Ascii : FrameStyle::Unicode;
}

}  // namespace kvr7
