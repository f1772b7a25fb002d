// Which characters draw the window frames on a terminal.
//
// Box-drawing characters are East Asian Ambiguous: many terminals set up for Japanese draw them two
// columns wide, and then every frame pushes the rest of its row to the right.  The renderer
// measures at start how wide the terminal draws one of them and picks characters that take one
// column there; KVR7_FRAMES chooses by hand.
#pragma once

#include <optional>
#include <string_view>

namespace kvr7 {

enum class FrameStyle {
  Unicode,  // box-drawing characters (single and double lines)
  Lines,    // the terminal's own line-drawing set (terminfo acsc), single lines only
  Ascii,    // + - |
};

// KVR7_FRAMES: "unicode", "lines" or "ascii"; nothing for anything else (then measured).
std::optional<FrameStyle> frameStyleFromName(std::string_view name);

// The style for a terminal that draws a box-drawing character columns wide (0: not known, no
// answer came).  Where it is two columns the frames are ASCII: xterm with -cjk_width turns its
// line-drawing set into the same box-drawing characters, draws them wide too and loses them
// behind the next cell, so the line-drawing set is no way out there; it is taken only by hand.
FrameStyle frameStyleForWidth(int columns);

}  // namespace kvr7
