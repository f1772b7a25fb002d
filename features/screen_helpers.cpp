#include "features/screen_helpers.h"

#include "link/hex_fields.h"
#include "link/serial_port.h"
#include "platform/base/text.h"
#include "platform/terminal/console.h"
#include "screen/help_viewer.h"
#include "screen/toolkit.h"

namespace kvr7 {

int readScreenKey(Frame& frame, bool* extended) {
  int key = readKeyByte(frame);
  // An extended key arrives as two bytes, 0 and then its scan code, so a second read is needed.
  // Both kinds come back in the same number range; a caller that must tell them apart passes
  // extended.
  const bool isExtended = key == 0;
  if (isExtended) key = readKeyByte(frame);
  if (extended != nullptr) *extended = isExtended;
  return key;
}

std::uint16_t openMenuWindow(Screen& screen, std::uint16_t left, std::uint16_t top,
                             std::uint16_t rows, std::uint16_t columns, const std::string* texts,
                             std::uint16_t last) {
  openListWindow(screen, "", left, top, rows, columns, kColourWord);
  // The new window's number is the window count right after opening, so it is taken before
  // anything else can open a window.
  const std::uint16_t window = screen.windowCount;
  screen.currentWindow = window;
  for (std::uint16_t r = 0; r <= last; ++r) putText(screen, window, r, 0, texts[r], attrNormal);
  return window;
}

bool movesMenuRow(int key) {
  return key == scan::kUp || key == keys::kCtrlE || key == scan::kDown || key == keys::kCtrlX;
}

MenuAction menuKey(Frame& frame, const MenuRows& menu, int key, std::uint16_t* row) {
  Screen& screen = frame.screen;
  switch (key) {
    case scan::kUp:
    case keys::kCtrlE:
      *row = *row == 0 ? menu.last : static_cast<std::uint16_t>(*row - 1);
      return MenuAction::Stay;
    case scan::kDown:
    case keys::kCtrlX:
      *row = *row == menu.last ? 0 : static_cast<std::uint16_t>(*row + 1);
      return MenuAction::Stay;
    case keys::kQuestion:
      showHelp(frame, menu.firstHelpTopic + *row);
      screen.currentWindow = menu.window;
      return MenuAction::Stay;
    case keys::kEnter:
      putText(screen, menu.window, *row, 0, menu.texts[*row], attrChosen);
      return MenuAction::Choose;
    case keys::kEsc:
    case keys::kBackspace:
      // The window is gone after Close, so the caller must return without drawing in it or closing
      // it again.
      closeWindow(screen, menu.window);
      return MenuAction::Close;
    default:
      return MenuAction::Stay;
  }
}

namespace {

std::string withoutLeadingBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  // A text of nothing but blanks gives an empty string; substr would throw if it were given npos.
  return first == std::string::npos ? std::string() : text.substr(first);
}

}  // namespace

bool validHexField(const std::string& text, std::uint16_t maxDigits) {
  return isHexField(text.c_str(), maxDigits, kKvr7Profile) == 1;
}

std::uint32_t hexFieldValue(const std::string& text, std::uint8_t maxDigits) {
  return hexLong(withoutLeadingBlanks(text).c_str(), maxDigits);
}

std::string cutSjis(std::string_view text, std::size_t width) {
  std::size_t n = 0;
  while (n < text.size()) {
    const std::size_t step = isSjisLeadByte(static_cast<unsigned char>(text[n])) ? 2 : 1;
    // With width 5 and three double-byte characters, n stops at 4 because the third would need 6
    // bytes; fitSjis then adds one blank.
    if (n + step > width) break;
    n += step;
  }
  // A lead byte at the very end of the text counts as two and takes n one past the size, hence the
  // limit.
  return std::string(text.substr(0, std::min(n, text.size())));
}

std::string fitSjis(std::string_view text, std::size_t width) {
  std::string cut = cutSjis(text, width);
  cut.resize(width, ' ');
  return cut;
}

std::string address5(std::uint32_t value) {
  return format("%05lX", static_cast<unsigned long>(value));
}

std::string offset8(std::uint32_t value) {
  return format("%08lX", static_cast<unsigned long>(value));
}

}  // namespace kvr7
