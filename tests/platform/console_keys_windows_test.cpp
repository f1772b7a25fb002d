// The Windows console's key events mapped to the PC keyboard's codes, from a table of input
// records: no console is needed.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/scan_codes.h"
#include "platform/terminal/windows/console_keys.h"

namespace kvr7 {
namespace {

// The kCtrl and kAlt bits are those of the left-hand keys only. AltGr arrives as right Alt
// together with left Ctrl, so its row writes RIGHT_ALT_PRESSED out. The console sets kEnhanced for
// the grey cursor block and the keypad's Enter, and leaves it off for the keypad's own cursor
// keys.
constexpr DWORD kShift = SHIFT_PRESSED, kCtrl = LEFT_CTRL_PRESSED, kAlt = LEFT_ALT_PRESSED,
                kEnhanced = ENHANCED_KEY;

// Zero-initialised, so the fields not set here, the hardware scan code among them, stay 0 and an
// expected result can rest only on the arguments. A ch of 0 stands for a key that brings no
// character.
INPUT_RECORD key(WORD vk, wchar_t ch, DWORD state = 0, bool down = true, WORD repeats = 1) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  // One record can stand for several presses: 'a' with a count of 3 must give three codes, and Up
  // with a count of 2 must give its whole pair twice.
  record.Event.KeyEvent.wRepeatCount = repeats;
  record.Event.KeyEvent.wVirtualKeyCode = vk;
  record.Event.KeyEvent.uChar.UnicodeChar = ch;
  record.Event.KeyEvent.dwControlKeyState = state;
  return record;
}

// The leading 0 marks the second code as a scan code and not a character. Shift-F10, for example,
// is expected as 0 followed by kShiftF1 + 9.
std::vector<int> extended(std::uint8_t scanCode) {
  return {0, scanCode};
}

struct KeyCase {
  const char* what;
  INPUT_RECORD record;
  // In the order the program would read them; empty when the event types nothing.
  std::vector<int> codes;
};

// Shift changes Tab and the function keys, while Ctrl and Alt leave function and grey cursor keys
// as they are. Under Alt, keypad keys without the enhanced bit give nothing, since they spell a
// character number. The finished character comes in the record of Alt's release, so that release
// gives 'A' where the release of an ordinary key gives nothing.
TEST(ConsoleKeys, KeyEventsGiveTheCodesTheTerminalDecoderGives) {
  const KeyCase cases[] = {
      {"ESC", key(VK_ESCAPE, 0x1B), {27}},
      // A lone ESC comes without its character from some consoles.
      {"ESC without a character", key(VK_ESCAPE, 0), {27}},
      {"Enter", key(VK_RETURN, '\r'), {13}},
      {"Enter of the keypad", key(VK_RETURN, '\r', kEnhanced), {13}},
      {"Ctrl-Enter", key(VK_RETURN, '\n', kCtrl), {13}},
      {"Backspace", key(VK_BACK, 0x08), {8}},
      {"Ctrl-Backspace", key(VK_BACK, 0x7F, kCtrl), {8}},
      {"Tab", key(VK_TAB, '\t'), {9}},
      {"Shift-Tab", key(VK_TAB, '\t', kShift), extended(scan::kBackTab)},
      {"F1", key(VK_F1, 0), extended(scan::kF1)},
      {"F10", key(VK_F10, 0), extended(scan::kF10)},
      {"Shift-F1", key(VK_F1, 0, kShift), extended(scan::kShiftF1)},
      {"Shift-F10", key(VK_F10, 0, kShift), extended(scan::kShiftF1 + 9)},
      {"Ctrl-F3 as F3", key(VK_F3, 0, kCtrl), extended(scan::kF3)},
      {"F11", key(VK_F11, 0), {}},
      {"F12", key(VK_F12, 0), {}},
      {"Up", key(VK_UP, 0, kEnhanced), extended(scan::kUp)},
      {"Down", key(VK_DOWN, 0, kEnhanced), extended(scan::kDown)},
      {"Left", key(VK_LEFT, 0, kEnhanced), extended(scan::kLeft)},
      {"Right", key(VK_RIGHT, 0, kEnhanced), extended(scan::kRight)},
      {"Home", key(VK_HOME, 0, kEnhanced), extended(scan::kHome)},
      {"End", key(VK_END, 0, kEnhanced), extended(scan::kEnd)},
      {"PgUp", key(VK_PRIOR, 0, kEnhanced), extended(scan::kPgUp)},
      {"PgDn", key(VK_NEXT, 0, kEnhanced), extended(scan::kPgDn)},
      {"Insert", key(VK_INSERT, 0, kEnhanced), extended(scan::kInsert)},
      {"Delete", key(VK_DELETE, 0, kEnhanced), extended(scan::kDelete)},
      {"Delete of the keypad", key(VK_DELETE, 0), extended(scan::kDelete)},
      {"Ctrl-Left as Left", key(VK_LEFT, 0, kCtrl | kEnhanced), extended(scan::kLeft)},
      {"Alt-Right (grey) as Right", key(VK_RIGHT, 0, kAlt | kEnhanced), extended(scan::kRight)},
      {"a", key('A', 'a'), {'a'}},
      {"Shift-A", key('A', 'A', kShift), {'A'}},
      {"Alt-x as x", key('X', 'x', kAlt), {'x'}},
      {"Ctrl-D", key('D', 0x04, kCtrl), {4}},
      {"Ctrl-C where the console gives it as a key", key('C', 0x03, kCtrl), {3}},
      {"AltGr @", key('Q', '@', RIGHT_ALT_PRESSED | kCtrl), {'@'}},
      {"Ctrl-2 types nothing", key('2', 0, kCtrl), {}},
      {"Shift alone", key(VK_SHIFT, 0, kShift), {}},
      // Japanese from an input method: the CP932 bytes, two for a double-byte character.
      {"a kanji", key(0, L'\x65E5'), {0x93, 0xFA}},
      {"a packet from an input method", key(VK_PACKET, L'\x3042'), {0x82, 0xA0}},
      {"half-width katakana", key(0, L'\xFF71'), {0xB1}},
      {"a character CP932 lacks", key(0, L'\x00E9'), {'?'}},
      // A character beyond 16 bits comes in two halves: one "?" for both.
      {"first half of a pair", key(0, L'\xD83D'), {'?'}},
      {"second half of a pair", key(0, L'\xDE00'), {}},
      {"a key held down", key('A', 'a', 0, true, 3), {'a', 'a', 'a'}},
      {"a held cursor key", key(VK_UP, 0, kEnhanced, true, 2), {0, scan::kUp, 0, scan::kUp}},
      {"a release", key('A', 'a', 0, false), {}},
      {"Alt and 6 5 on the keypad", key(VK_NUMPAD6, 0, kAlt), {}},
      {"Alt on the keypad without Num Lock", key(VK_END, 0, kAlt), {}},
      {"Alt released after its number", key(VK_MENU, 'A', 0, false), {'A'}},
      {"Alt released after nothing", key(VK_MENU, 0, 0, false), {}},
  };
  for (const KeyCase& c : cases) {
    // Whole vectors are compared, so a surplus code fails as well as a missing one, and a failing
    // row does not stop the rows after it.
    EXPECT_EQ(keyCodesOf(c.record), c.codes) << c.what;
  }
}

// The event structures share one union, so the type has to be looked at before the key fields.
TEST(ConsoleKeys, EventsThatAreNoKeysGiveNothing) {
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  // These bytes are also those of bKeyDown, so read as a key event this record would look like a
  // press.
  focus.Event.FocusEvent.bSetFocus = TRUE;
  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  mouse.Event.MouseEvent.dwButtonState = FROM_LEFT_1ST_BUTTON_PRESSED;
  INPUT_RECORD size{};
  size.EventType = WINDOW_BUFFER_SIZE_EVENT;
  size.Event.WindowBufferSizeEvent.dwSize = COORD{100, 30};
  INPUT_RECORD menu{};
  menu.EventType = MENU_EVENT;
  for (const INPUT_RECORD& record : {focus, mouse, size, menu}) {
    // The records have no names, so a failure shows the type number, such as 16 for the focus
    // event.
    EXPECT_TRUE(keyCodesOf(record).empty()) << record.EventType;
  }
}

}  // namespace
}  // namespace kvr7
