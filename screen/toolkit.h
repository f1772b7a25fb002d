// The screen toolkit of kvr7: windows numbered by the order of opening, texts at a row and column
// in an attribute, reading a row back, the text cursor, and the line editor of an input field.
// Everything goes through the window engine client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/engine_client.h"

namespace kvr7 {

// Attribute values of the screens.
inline constexpr std::uint8_t attrNormal = 0xE1;  // ordinary text, list and menu entries
inline constexpr std::uint8_t attrCursor = 0xE5;  // the entry under a moving selection bar
inline constexpr std::uint8_t attrChosen = 0xE5;  // the running or confirmed entry
inline constexpr std::uint8_t attrField = 0x01;   // an input field under the line editor
inline constexpr std::uint8_t attrMarked = 0xC5;  // changed bytes, the blinking eraser state

// Every window of the program is opened with this colour word.
inline constexpr std::uint16_t kColourWord = 0x12C;
// Longest field the line editor works on.
inline constexpr std::size_t kFieldLength = 79;

// Window numbering.  The window opened last is windowCount; currentWindow is where putLine,
// putLines, clearWindow, scrollWindow, shiftLines*, placeCursor and editLine write.  The toolkit
// never changes currentWindow: the screens set and restore it.
struct Screen {
  explicit Screen(EngineClient& engineClient) : engine(engineClient) {}
  EngineClient& engine;
  std::uint16_t windowCount = 0;
  std::uint16_t currentWindow = 0;
};

// Engine open (0x0000, then 0x0403 with the entry table) and close (0x0001).
void screenOpen(Screen& screen);
void screenClose(Screen& screen);

// Opens a window (kind 0) or a list window (kind 12) with the next number; title may be empty.
std::uint16_t openWindow(Screen& screen, std::string_view title, std::uint16_t left,
                         std::uint16_t top, std::uint16_t rows, std::uint16_t columns,
                         std::uint16_t colourWord);
std::uint16_t openListWindow(Screen& screen, std::string_view title, std::uint16_t left,
                             std::uint16_t top, std::uint16_t rows, std::uint16_t columns,
                             std::uint16_t colourWord);
void closeTopWindow(Screen& screen);
void closeWindow(Screen& screen, std::uint16_t window);

void putText(Screen& screen, std::uint16_t window, std::uint16_t row, std::uint16_t column,
             std::string_view text, std::uint8_t attribute);
// putText at column 1 of currentWindow in attrNormal.
void putLine(Screen& screen, std::uint16_t row, std::string_view text);
// Entry i of a table ended by a null pointer goes to row i of currentWindow.
void putLines(Screen& screen, const char* const* table, std::uint16_t column);
std::string getText(Screen& screen, std::uint16_t window, std::uint16_t row);
std::string getTextRange(Screen& screen, std::uint16_t window, std::uint16_t row,
                         std::uint16_t firstColumn, std::uint16_t lastColumn);
void putCharAtCursor(Screen& screen, std::uint16_t window, std::uint8_t character,
                     std::uint8_t attribute);
void clearWindow(Screen& screen);
// +1: the text moves up a row; -1: down a row; anything else does nothing.
void scrollWindow(Screen& screen, int direction);
// The buffer editor's dump: rows 1..15 one row down (row 1 keeps its text), or rows 2..16 one row
// up (row 16 keeps its text).
void shiftLinesDown(Screen& screen);
void shiftLinesUp(Screen& screen);

void setCursor(Screen& screen, std::uint16_t window, std::uint16_t row, std::uint16_t column);
void showCursor(Screen& screen, std::uint16_t window);
void placeCursor(Screen& screen, std::uint16_t column, std::uint16_t row);
// A key through the engine (engine key codes).
std::uint16_t readKey(Screen& screen, std::uint16_t window);

// The line editor: edits text (CP932, at most maximumLength characters, 79 at most) at column
// and row of currentWindow and returns the key that ended it.  Enter, Up, Down and the control
// keys and blank that end typing store the field in text; Esc, "?", the help key and F1..F10
// leave text as it was.
std::uint16_t editLine(Screen& screen, std::uint16_t column, std::uint16_t row, std::string& text,
                       std::size_t maximumLength);

}  // namespace kvr7
