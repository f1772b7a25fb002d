/*
 * Turns one console input record into the codes a keyboard reader expects. keyCodesOf filters
 * first: other events and ordinary releases give nothing, and keypad presses under Alt are held
 * back until Alt's release brings the character. What remains goes to appendPress once per repeat,
 * which tries function keys, cursor keys and a few fixed keys before falling back to the
 * character. No state is kept between records.
 */
#include "platform/terminal/windows/console_keys.h"

#include <cstdint>

#include "platform/base/cp932_table.h"
#include "platform/terminal/scan_codes.h"

namespace kvr7 {
namespace {

constexpr DWORD kAlt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
constexpr DWORD kCtrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;

struct CursorKey {
  WORD virtualKey;
  std::uint8_t scanCode;
};

constexpr CursorKey kCursorKeys[] = {{VK_HOME, scan::kHome},     {VK_UP, scan::kUp},
                                     {VK_PRIOR, scan::kPgUp},    {VK_LEFT, scan::kLeft},
                                     {VK_RIGHT, scan::kRight},   {VK_END, scan::kEnd},
                                     {VK_DOWN, scan::kDown},     {VK_NEXT, scan::kPgDn},
                                     {VK_INSERT, scan::kInsert}, {VK_DELETE, scan::kDelete}};

// 0 stands for "no cursor key", which both callers test for.
std::uint8_t cursorScanCode(WORD virtualKey) {
  for (const CursorKey& key : kCursorKeys) {
    if (key.virtualKey == virtualKey) return key.scanCode;
  }
  return 0;
}

// Alt held on a key of the numeric keypad: a character is being typed by its number.  Without
// Num Lock the keypad's digits are its cursor keys, told from the grey ones by the enhanced flag.
bool typesByNumber(const KEY_EVENT_RECORD& key) {
  if ((key.dwControlKeyState & kAlt) == 0) return false;
  const WORD vk = key.wVirtualKeyCode;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return true;
  if ((key.dwControlKeyState & ENHANCED_KEY) != 0) return false;
  // VK_CLEAR is the keypad's 5 without Num Lock; it has no entry in the table, so it is named
  // here.
  return vk == VK_CLEAR || cursorScanCode(vk) != 0;
}

void appendCharacter(wchar_t ch, std::vector<int>& codes) {
  if (ch < 0x80) {
    codes.push_back(ch);
    return;
  }
  // A character beyond the 16-bit range comes in two halves; CP932 has none of them.
  if (ch >= 0xDC00 && ch <= 0xDFFF) return;
  // The first half gives the "?" and the second nothing, so U+1F600 (D83D, DE00) ends as one "?".
  if (ch >= 0xD800 && ch <= 0xDBFF) {
    codes.push_back('?');
    return;
  }
  const std::uint16_t code = cp932OfUnicode(ch);
  if (code == 0) {
    codes.push_back('?');
  } else if (code < 0x100) {
    codes.push_back(code);
  } else {
    // Lead byte first: U+3042 is 0x82A0 in CP932 and gives 0x82, then 0xA0.
    codes.push_back(code >> 8);
    codes.push_back(code & 0xFF);
  }
}

void appendExtended(std::uint8_t scanCode, std::vector<int>& codes) {
  codes.push_back(0);
  codes.push_back(scanCode);
}

// The codes of one press of key.
void appendPress(const KEY_EVENT_RECORD& key, std::vector<int>& codes) {
  const WORD vk = key.wVirtualKeyCode;
  const DWORD state = key.dwControlKeyState;
  const bool shift = (state & SHIFT_PRESSED) != 0;
  if (vk >= VK_F1 && vk <= VK_F10) {
    // The offset from F1 serves both scan code rows: F3 gives 2, added to kShiftF1 with Shift
    // alone, else to kF1.
    const auto number = static_cast<std::uint8_t>(vk - VK_F1);
    const bool shiftOnly = shift && (state & (kAlt | kCtrl)) == 0;
    appendExtended(static_cast<std::uint8_t>((shiftOnly ? scan::kShiftF1 : scan::kF1) + number),
                   codes);
    return;
  }
  if (const std::uint8_t scanCode = cursorScanCode(vk)) {
    appendExtended(scanCode, codes);
    return;
  }
  switch (vk) {
    case VK_ESCAPE:
      codes.push_back(keys::kEsc);
      return;
    case VK_RETURN:
      codes.push_back(keys::kEnter);
      return;
    case VK_BACK:
      codes.push_back(keys::kBackspace);
      return;
    case VK_TAB:
      if (shift) {
        appendExtended(scan::kBackTab, codes);
      } else {
        codes.push_back('\t');
      }
      return;
    default:
      break;
  }
  if (vk >= VK_F11 && vk <= VK_F24) return;
  // A key without a character, such as Shift alone, has 0 here; passed on, it would look like the
  // start of an extended key.
  if (key.uChar.UnicodeChar != 0) appendCharacter(key.uChar.UnicodeChar, codes);
}

}  // namespace

std::vector<int> keyCodesOf(const INPUT_RECORD& record) {
  std::vector<int> codes;
  if (record.EventType != KEY_EVENT) return codes;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  if (!key.bKeyDown) {
    // The character typed by its number comes with Alt's release.
    if (key.wVirtualKeyCode == VK_MENU && key.uChar.UnicodeChar != 0) {
      appendCharacter(key.uChar.UnicodeChar, codes);
    }
    return codes;
  }
  if (typesByNumber(key)) return codes;
  // A count of 0 still means one press.
  const WORD repeats = key.wRepeatCount > 0 ? key.wRepeatCount : 1;
  for (WORD i = 0; i < repeats; ++i) appendPress(key, codes);
  return codes;
}

}  // namespace kvr7
