// The engine's screen as cells of the Windows console: a UTF-16 character and a colour attribute
// each, the attribute's low byte that of the PC's text mode (foreground bits 0-3 blue, green,
// red, bright; background bits 4-7), so the engine's looks (engine/cell_look.h) go in as they are.
//
// A full-width character fills two cells.  The Windows console (conhost, Windows Terminal) takes
// it in both, marked as the leading and the trailing half.  wine's console counts every cell one
// column wide and knows no marks: each of its outputs needs a form of its own (WideCellForm).
#pragma once

#include <windows.h>

#include <array>
#include <vector>

#include "engine/cell_look.h"
#include "engine/frame_style.h"
#include "engine/screen_image.h"

namespace kvr7 {

enum class WideCellForm {
  // The character in both cells, marked COMMON_LVB_LEADING_BYTE and COMMON_LVB_TRAILING_BYTE.
  Marked,
  // wine's console window: the character in the left cell, a blank beside it in the same colours
  // (the window draws a run of one colour at once, and the glyph takes the blank's place).
  WineWindow,
  // wine's console on a terminal: the character in the left cell, a zero-width space beside it
  // (the terminal moves two columns for the character and none for the space, as many as the two
  // cells wine counts).
  WineTerminal,
};

using ConsoleScreen = std::array<CHAR_INFO, kScreenRows * kScreenColumns>;

// The console attribute of a look: its colours, bright as FOREGROUND_INTENSITY, underline and
// reverse as the console's own marks.  Blink has none (shown steady).
WORD consoleAttribute(const CellLook& look);

// Every cell of the picture.  Frames in the style given; the line-drawing set is a terminal's, so
// on the console it is ASCII.  A byte without a one-column glyph (control characters, a lone lead
// byte) is shown as "?", a full-width character without a glyph as "?" and a blank.
void composeConsoleCells(const ScreenImage& image, FrameStyle frames, WideCellForm form,
                         ConsoleScreen& cells);

// The notice shown instead of the screen on a console smaller than 80x25: rows x columns cells,
// the text wrapped at the console's width (a full-width character is never split) and cut at its
// height, white on black.
std::vector<CHAR_INFO> tooSmallCells(int rows, int columns, WideCellForm form);

}  // namespace kvr7
