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
const char* frameStyleName(FrameStyle style);

// The style for a terminal that draws a box-drawing character columns wide (0: not known, no
// answer came), given whether it has a line-drawing set.
FrameStyle frameStyleForWidth(int columns, bool hasLineSet);

}  // namespace kvr7
