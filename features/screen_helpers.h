// Small pieces every kvr7 screen uses: reading a key as the menus compare it, the value of a
// typed hexadecimal field, and cutting CP932 text to a width without splitting a character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/scan_codes.h"
#include "screen/frame.h"

namespace kvr7 {

// One key from the keyboard; an extended key gives its scan code and sets *extended.
int readScreenKey(Frame& frame, bool* extended = nullptr);

// A one-column menu in a list window: row i shows texts[i], rows 0 to last can be chosen, and
// row i's help page is firstHelpTopic + i.
struct MenuRows {
  std::uint16_t window;
  const std::string* texts;
  std::uint16_t last;
  int firstHelpTopic;
};

// Opens a list window for a menu, makes it current and draws rows 0 to last; returns the window.
std::uint16_t openMenuWindow(Screen& screen, std::uint16_t left, std::uint16_t top,
                             std::uint16_t rows, std::uint16_t columns, const std::string* texts,
                             std::uint16_t last);

// What a key did to a menu.
enum class MenuAction { Stay, Choose, Close };

// True for the keys that move a menu's cursor: Up, Ctrl-E, Down, Ctrl-X.
bool movesMenuRow(int key);

// The keys every menu shares: Up/Ctrl-E and Down/Ctrl-X move *row round the rows, "?" shows the
// row's help and makes the menu current again, Enter draws the row as chosen (Choose: the caller
// opens what the row stands for), Esc and Backspace close the menu's window (Close).
MenuAction menuKey(Frame& frame, const MenuRows& menu, int key, std::uint16_t* row);

// True when the text is 1 to maxDigits hexadecimal digits after optional leading blanks.
bool validHexField(const std::string& text, std::uint16_t maxDigits);
// The value of such a field (leading blanks skipped).
std::uint32_t hexFieldValue(const std::string& text, std::uint8_t maxDigits);

// The text cut to at most width bytes, never in the middle of a double-byte character.
std::string cutSjis(std::string_view text, std::size_t width);
// The text cut as cutSjis and padded with blanks to exactly width bytes.
std::string fitSjis(std::string_view text, std::size_t width);

// "%05lX" and "%08lX" of an address or offset.
std::string address5(std::uint32_t value);
std::string offset8(std::uint32_t value);

}  // namespace kvr7
