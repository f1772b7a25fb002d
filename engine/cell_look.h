// How a cell of the engine's screen looks on a display: its colours as PC colours and its text
// effects, from the layer that painted it and its attribute.  Both renderers draw from it: the
// terminal turns the PC colours into its own, the Windows console takes them as they are (its
// colour attributes are those of the PC's text mode).
#pragma once

#include <cstdint>

#include "engine/screen_image.h"

namespace kvr7 {

// PC colours: bit 0 blue, bit 1 green, bit 2 red.  Bright (bit 3) is CellLook::bold.
namespace pc_colour {
inline constexpr std::uint8_t kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5,
                              kYellow = 6, kWhite = 7;
}  // namespace pc_colour

struct CellLook {
  std::uint8_t fg = pc_colour::kWhite;
  std::uint8_t bg = pc_colour::kBlack;
  bool bold = false, reverse = false, blink = false, underline = false;
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// The look of a cell.  Text attributes: bits 5-7 the colour (blue, red, green), bit 2 reverse,
// bit 1 blink, bit 3 underline; colour 0 (the field under edit) is black on cyan, every other
// colour bold on the windows' blue.  Frames take the PC colour of their attribute (blue shown
// white, bright or double lines bold), titles white on theirs.  colours false: a display without
// colours, which shows the attributes by reverse video, underline and bold alone.
CellLook cellLook(const ScreenCell& cell, bool colours);

}  // namespace kvr7
