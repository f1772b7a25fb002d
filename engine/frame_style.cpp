/*
 * Converts frame styles to and from their setting names and picks one from a measured width.
 */
#include "engine/frame_style.h"

namespace kvr7 {

std::optional<FrameStyle> frameStyleFromName(std::string_view name) {
  if (name == "unicode") return FrameStyle::Unicode;
  if (name == "lines") return FrameStyle::Lines;
  if (name == "ascii") return FrameStyle::Ascii;
  return std::nullopt;
}

const char* frameStyleName(FrameStyle style) {
  switch (style) {
    case FrameStyle::Unicode:
      return "unicode";
    case FrameStyle::Lines:
      return "lines";
    case FrameStyle::Ascii:
      return "ascii";
  }
  return "unicode";
}

FrameStyle frameStyleForWidth(int columns) {
  // Only a width of exactly 2 gives Ascii; 0 (no answer) and 1 both give Unicode.
  return columns == 2 ? FrameStyle::Ascii : FrameStyle::Unicode;
}

}  // namespace kvr7
