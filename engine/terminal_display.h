// Drawing the engine's screen through ncursesw: the CP932 cells as wide characters, colours for
// the attribute values, frames in the chosen style, and the notice of a terminal too small.
//
// Every cell is placed at its own column (a full-width character the terminal draws one column
// wide is followed by a blank, so a row never shifts).  The CP932 to wide character conversion is
// a lookup in the code page table (platform/base/cp932_table.h).
// Every single byte gets a one-column glyph (bytes that are binary data in the buffer editor's
// character column included): 0x7F, which CP932 leaves without one, as U+2302, and 0xA0, which
// CP932 does not assign, as a blank.
#pragma once

#include <vector>

#include "engine/frame_style.h"
#include "engine/screen_image.h"

namespace kvr7 {

class TerminalDisplay {
 public:
  TerminalDisplay() = default;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Colours once the terminal library is started (false: attributes only).
  void startColours();
  void setFrameStyle(FrameStyle style) { frames_ = style; }
  // The terminal draws East Asian Ambiguous characters two columns wide (measured), while the
  // terminal library counts them as one: such a full-width cell is drawn by the library as an
  // ideographic space (two columns for both) and the character itself is written over it after
  // each refresh, so that the library's picture of the screen and the terminal's stay in step.
  void setWideAmbiguous(bool wide) { wideAmbiguous_ = wide; }
  // The terminal's descriptor, for the overlays (written after the library's refresh).
  void setOutputFd(int fd) { fd_ = fd; }
  FrameStyle frameStyle() const { return frames_; }

  // Writes the picture into the current screen and refreshes it.
  void draw(const ScreenImage& image);
  // The notice shown instead of the screen while the terminal is smaller than 80x25.
  void drawTooSmall(int rows, int columns);

 private:
  short colourPair(short fg, short bg);
  void putFrame(int row, int column, const ScreenCell& cell, short pair, unsigned attrs);

  bool colours_ = false;
  short pairs_[8][8] = {};
  short nextPair_ = 1;
  FrameStyle frames_ = FrameStyle::Unicode;
  bool wideAmbiguous_ = false;
  int fd_ = -1;
  struct Overlay {
    int row, column;
    wchar_t character;
    unsigned attrs;
    short pair;
  };
  std::vector<Overlay> overlays_;
  void writeOverlays(const ScreenImage& image);
};

}  // namespace kvr7
