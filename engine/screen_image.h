// The engine's virtual text screen: 80 columns by 25 rows of CP932 cells with attributes, as the
// renderers receive it.
//
// A half-width character takes one cell; a full-width one takes two (its lead byte in the left
// cell, its trail byte in the right one).  Window frames are cells of their own kind that hold no
// CP932 byte: they are drawn with line glyphs and never read back as text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kvr7 {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

enum class CellKind : std::uint8_t {
  Blank,   // nothing written: the background of the desktop or of the window that holds it
  Single,  // a half-width character
  Lead,    // left half of a full-width character
  Trail,   // right half of a full-width character
  Frame,   // a line of a window frame (glyph says which)
};

// Which layer painted a cell; the renderers choose colours by it.
enum class CellLayer : std::uint8_t {
  Desktop,  // the screen below every window (console output lands here)
  Window,   // a window's text area: the attribute byte decides the colours
  Frame,    // a window's frame (attr holds the frame colour, 0 to 15)
  Title,    // a window's title on its frame (attr holds the title colour, 0 to 15)
  Labels,   // the key-label line
};

enum class FrameGlyph : std::uint8_t {
  Horizontal,
  Vertical,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight
};

struct ScreenCell {
  CellKind kind = CellKind::Blank;
  CellLayer layer = CellLayer::Desktop;
  std::uint8_t byte = ' ';  // the CP932 byte of Single, Lead and Trail cells
  std::uint8_t attr = 0;    // text attribute (Window, Labels) or colour index (Frame, Title)
  FrameGlyph glyph = FrameGlyph::Horizontal;
  bool doubleLine = false;  // frames of list windows are drawn with double lines
  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

struct ScreenCursor {
  bool visible = false;
  int row = 0, column = 0;
  friend bool operator==(const ScreenCursor&, const ScreenCursor&) = default;
};

struct ScreenImage {
  std::array<ScreenCell, kScreenRows * kScreenColumns> cells{};
  ScreenCursor cursor;

  ScreenCell& at(int row, int column) { return cells[row * kScreenColumns + column]; }
  const ScreenCell& at(int row, int column) const { return cells[row * kScreenColumns + column]; }
  // Row as UTF-8 text: a blank for every blank cell, one character for a full-width pair, line
  // glyphs for frames.  Trailing blanks are kept (every row is 80 columns wide).
  std::string utf8Row(int row) const { return utf8Text(row, 0, kScreenColumns - 1); }
  // Columns first to last of a row, the same way (a pair cut by the range reads as a blank).
  std::string utf8Text(int row, int first, int last) const;
};

// The UTF-8 text of one frame glyph (single or double line).
const char* frameGlyphUtf8(FrameGlyph glyph, bool doubleLine);
// The ASCII character that draws a frame glyph where line characters cannot be shown: - | +.
char frameGlyphAscii(FrameGlyph glyph);

// Replaces every half of a full-width character whose other half is not beside it by a blank of
// the same layer, so that no renderer ever draws half a character.
void repairSplitCharacters(ScreenImage& image);

}  // namespace kvr7
