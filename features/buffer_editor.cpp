/*
 * Shows the programmer's buffer one 256-byte page at a time and edits it in place. bufferEditor
 * opens the window, loads page 0 and passes each key to Editor::handle, which either types a digit
 * or settles a half-typed cell and runs one action. view.page is the copy of the bytes on screen;
 * it changes only after the programmer has delivered or accepted them, and topAddress changes
 * along with it. Jumps, paging and reloads read a whole page, while scrolling reads one row and
 * shifts the rest. The dialogs only answer whether to jump or reload; the reading is done here.
 */
#include "features/buffer_editor.h"

#include <cstring>

#include "features/screen_helpers.h"
#include "link/command_set.h"
#include "link/exchange.h"
#include "link/hex_fields.h"
#include "platform/base/hex_digits.h"
#include "platform/base/text.h"
#include "platform/terminal/console.h"
#include "screen/help_viewer.h"
#include "screen/message_boxes.h"

namespace kvr7 {

namespace {

// Follows the layout of dumpLine: 7 places for the address, 16 * 3 for the bytes and 2 blanks put
// the first character at index 57, and window columns are one higher than the string index.
constexpr std::uint16_t kCharacterColumn = 58;

// Passes the codes 20 to 7F and the half-width katakana range A0 to DF. Control codes and
// Shift-JIS lead bytes become dots, because they could upset the one-column-per-byte layout.
char shownCharacter(std::uint8_t b) {
  const bool plain = (b >= 0x20 && b <= 0x7F) || (b >= 0xA0 && b <= 0xDF);
  return plain ? static_cast<char>(b) : '.';
}

// First digit of a cell: column 0 is at 9, column 15 at 54. The second digit is one further right.
std::uint16_t digitColumn(int column) {
  return static_cast<std::uint16_t>(3 * column + 9);
}

struct Editor {
  Frame& frame;
  FeatureState& state;
  EditorView view;

  Screen& screen() { return frame.screen; }
  std::size_t cellIndex() const {
    return static_cast<std::size_t>(view.cursorRow * 16 + view.cursorColumn);
  }

  // Window row 0 holds the header, so page row 0 goes to row 1. putLine takes no window, so the
  // editor's must be made current first.
  void writeRow(int row) {
    const std::uint32_t address = view.topAddress + 16u * static_cast<std::uint32_t>(row);
    screen().currentWindow = view.window;
    putLine(screen(), static_cast<std::uint16_t>(row + 1),
            dumpLine(address, &view.page[static_cast<std::size_t>(row) * 16]));
  }
  // Draws the byte from the copy, not pendingValue, so it also wipes a typed digit that the
  // programmer has not accepted. The cursor goes back to the first digit.
  void drawCell(std::uint8_t attribute) {
    putText(screen(), view.window, static_cast<std::uint16_t>(view.cursorRow + 1),
            digitColumn(view.cursorColumn), byteToHex(view.page[cellIndex()]).c_str(), attribute);
    setCursor(screen(), view.window, static_cast<std::uint16_t>(view.cursorRow + 1),
              digitColumn(view.cursorColumn));
  }
  void back() { screen().currentWindow = view.window; }

  // 16 bytes from the programmer (no resynchronising, no progress box).
  bool readRow(std::uint32_t address, std::uint8_t* out) {
    // The end address is inclusive: address + 0x0F makes 16 bytes.
    const ResultCode r = readBufferBytes(frame.link, address, address + 0x0F, out, false);
    if (r != result::kOk) {
      showResult(frame, r);
      back();
      return false;
    }
    return true;
  }

  // A page that is not read completely changes nothing on the screen or in the copy.
  bool loadPage(std::uint32_t address) {
    ResultCode r = resynchronise(frame.link, frame.device, frame.buffer, true);
    if (r != result::kOk) {
      showResult(frame, r);
      back();
      return false;
    }
    // The local array keeps a broken-off read out of view.page.
    std::array<std::uint8_t, 256> bytes{};
    showProgress(frame, 1);
    r = readBufferBytes(frame.link, address, address + 0xFF, bytes.data(), true);
    showProgress(frame, 0);
    if (r != result::kOk) {
      showResult(frame, r);
      back();
      return false;
    }
    // The page and its address are replaced together before the rows are drawn, because writeRow
    // reads both.
    view.page = bytes;
    view.topAddress = address;
    for (int row = 0; row < 16; ++row) writeRow(row);
    return true;
  }

  // Moves the page down by one row, reading only the new last row. False when the last page is
  // already shown or the read failed; nothing has moved then.
  bool scrollForward() {
    if (view.topAddress >= kLastTopAddress) return false;
    flushKeyboard(frame.link);
    const std::uint32_t top = view.topAddress + 16;
    std::uint8_t row[16];
    // From top 00000 the new top is 00010 and the row to read is 00100. It is read before anything
    // shifts, so a failure needs no undoing.
    const bool read = readRow(top + 0xF0, row);
    if (read) {
      // shiftLinesUp takes no window, so the editor's window must be current.
      back();
      shiftLinesUp(screen());
      // The copy shifts just as the screen does; the two areas overlap, hence memmove.
      std::memmove(view.page.data(), view.page.data() + 16, 240);
      std::memcpy(view.page.data() + 240, row, 16);
      view.topAddress = top;
      writeRow(15);
    }
    // Also runs after a failed read, which is why the outcome is kept in a variable instead of
    // returning early.
    flushKeyboard(frame.link);
    return read;
  }

  // Mirror image of scrollForward: the new row comes in at the top. The test for 0 keeps the
  // unsigned subtraction from wrapping; topAddress moves in multiples of 16.
  bool scrollBack() {
    if (view.topAddress == 0) return false;
    flushKeyboard(frame.link);
    const std::uint32_t top = view.topAddress - 16;
    std::uint8_t row[16];
    const bool read = readRow(top, row);
    if (read) {
      back();
      shiftLinesDown(screen());
      std::memmove(view.page.data() + 16, view.page.data(), 240);
      std::memcpy(view.page.data(), row, 16);
      view.topAddress = top;
      writeRow(0);
    }
    flushKeyboard(frame.link);
    return read;
  }

  // On the top row the page scrolls under the cursor, which keeps its row.
  void up() {
    if (view.cursorRow > 0) {
      --view.cursorRow;
    } else {
      scrollBack();
    }
  }
  void down() {
    if (view.cursorRow < 15) {
      ++view.cursorRow;
    } else {
      scrollForward();
    }
  }
  void left() {
    if (view.cursorColumn > 0) {
      --view.cursorColumn;
      return;
    }
    // Column 15 is reached only if there is a row to go to. With the cursor at 00100 on the top
    // row, the scroll makes the top 000F0 and the cursor ends at 000FF, still on row 0.
    if (view.cursorRow == 0 && (view.topAddress == 0 || !scrollBack())) return;
    if (view.cursorRow > 0) --view.cursorRow;
    view.cursorColumn = 15;
  }
  // On the last page the cursor does not wrap from column 15 to the next row, on any row.
  void right() {
    if (view.cursorColumn < 15) {
      ++view.cursorColumn;
      return;
    }
    if (view.topAddress >= kLastTopAddress) return;
    // After a scroll the cursor stays on row 15, which now shows the next 16 bytes; only its
    // column returns to 0.
    if (view.cursorRow == 15 && !scrollForward()) return;
    if (view.cursorRow < 15) ++view.cursorRow;
    view.cursorColumn = 0;
  }
  void pageUp() {
    if (view.topAddress == 0) return;
    // Row scrolling can leave the top between full pages: 00180 goes to 00080, and 00080 goes to 0
    // instead of wrapping below it.
    loadPage(view.topAddress <= 0x100 ? 0 : view.topAddress - 0x100);
    flushKeyboard(frame.link);
  }
  void pageDown() {
    if (view.topAddress >= kLastTopAddress) return;
    // Cut so that the page ends at 7FFFF: from 7FE80 it goes to 7FF00, not 7FF80.
    loadPage(std::min(view.topAddress + 0x100, kLastTopAddress));
    flushKeyboard(frame.link);
  }

  // The value of the cursor cell is final: BE, and the copy and the screen take it only when
  // the programmer has taken it.
  void writeCell(std::uint8_t value) {
    // Cleared before the command, so a refused byte is not sent a second time by the next key.
    view.digitPending = false;
    const ResultCode r = editBufferByte(frame.link, view.cursorAddress(), value);
    if (r != result::kOk) {
      showResult(frame, r);
      back();
      // Puts the old value from the copy back over the digits typed.
      drawCell(attrCursor);
      return;
    }
    view.page[cellIndex()] = value;
    // The character column shows the same byte and has to follow it.
    putText(screen(), view.window, static_cast<std::uint16_t>(view.cursorRow + 1),
            static_cast<std::uint16_t>(kCharacterColumn + view.cursorColumn),
            std::string(1, shownCharacter(value)), attrNormal);
    drawCell(attrCursor);
  }

  // The first digit only changes the screen and pendingValue; the second one sends the byte. In a
  // cell holding 3C, typing A makes AC pending, and 5 then writes A5. If an action key comes
  // instead of the 5, handle writes AC.
  void typeDigit(int digit) {
    const auto d = static_cast<std::uint8_t>(digit);
    const auto row = static_cast<std::uint16_t>(view.cursorRow + 1);
    const char shown = "0123456789ABCDEF"[digit];
    if (!view.digitPending) {
      view.pendingValue = static_cast<std::uint8_t>((d << 4) | (view.page[cellIndex()] & 0x0F));
      view.digitPending = true;
      putText(screen(), view.window, row, digitColumn(view.cursorColumn), std::string(1, shown),
              attrCursor);
      setCursor(screen(), view.window, row,
                static_cast<std::uint16_t>(digitColumn(view.cursorColumn) + 1));
      return;
    }
    putText(screen(), view.window, row,
            static_cast<std::uint16_t>(digitColumn(view.cursorColumn) + 1), std::string(1, shown),
            attrCursor);
    writeCell(static_cast<std::uint8_t>((view.pendingValue & 0xF0) | d));
  }

  // Loads the 256-byte block around the address: 12345 gives page 12300, row 4, column 5. The
  // cursor moves only when the load succeeded, so a failure leaves the old position valid.
  void jumpTo(std::uint32_t address) {
    const int row = static_cast<int>((address % 256) / 16);
    const int column = static_cast<int>(address % 16);
    if (loadPage(address & ~0xFFu)) {
      view.cursorRow = row;
      view.cursorColumn = column;
    }
  }
  // Needed after an operation inside the programmer, which the copy knows nothing of.
  void reload() { loadPage(view.topAddress); }

  // One key of the editor; false when it leaves.
  bool handle(int key, bool extended);
};

bool Editor::handle(int key, bool extended) {
  const int digit = extended ? -1 : hexDigitValue(key);
  // Digits return before the action part, so a half-typed cell stays open until the second digit
  // or an action key.
  if (digit >= 0) {
    typeDigit(digit);
    return true;
  }
  // Keys are first turned into an action and run later, so that settling the pending cell and
  // removing the highlight happen in one place for all of them.
  enum class Action {
    None,
    Up,
    Down,
    Left,
    Right,
    PgUp,
    PgDn,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    Help,
    Leave
  };
  // The editor compares a key's code without asking whether it came extended, as the other
  // screens do: an extended key is known by its scan code alone.  So a plain character whose code
  // equals a scan code acts as that key: ";" (0x3B) and "<" (0x3C) open the dialogs of F1 and F2,
  // "H" (0x48) moves up like the arrow, and so on for "=", ">", "@", "I", "K", "M", "P" and "Q".
  // Only "?" against F5 (both 0x3F) and the extended F7 to F9 (0x41 to 0x43, the plain "A" to "C"
  // are digits) are told apart by the extended flag.
  Action action = Action::None;
  if (!extended && key == keys::kQuestion) {
    action = Action::Help;
  } else if (extended && key == scan::kF5) {
    action = Action::F5;
  } else if (extended && key == scan::kF7) {
    action = Action::F7;
  } else if (extended && key == scan::kF8) {
    action = Action::F8;
  } else if (extended && key == scan::kF9) {
    action = Action::F9;
  } else {
    switch (key) {
      case scan::kUp:
      case keys::kCtrlE:
        action = Action::Up;
        break;
      case scan::kDown:
      case keys::kCtrlX:
        action = Action::Down;
        break;
      case scan::kLeft:
      case keys::kCtrlS:
        action = Action::Left;
        break;
      case scan::kRight:
      case keys::kCtrlD:
      case keys::kEnter:
        action = Action::Right;
        break;
      case scan::kPgUp:
      case keys::kCtrlR:
        action = Action::PgUp;
        break;
      case scan::kPgDn:
      case keys::kCtrlC:
        action = Action::PgDn;
        break;
      case scan::kF1:
        action = Action::F1;
        break;
      case scan::kF2:
        action = Action::F2;
        break;
      case scan::kF3:
        action = Action::F3;
        break;
      case scan::kF4:
        action = Action::F4;
        break;
      case scan::kF6:
        action = Action::F6;
        break;
      case keys::kEsc:
        action = Action::Leave;
        break;
      default:
        break;
    }
  }
  // An unknown key changes nothing, not even a half-typed cell.
  if (action == Action::None) return true;
  // A cell left with one new digit takes it with its old second digit.
  if (view.digitPending) writeCell(view.pendingValue);
  // Must come before the action: drawCell works on the current cursor position, and the action may
  // move it.
  drawCell(attrNormal);
  switch (action) {
    case Action::Up:
      up();
      break;
    case Action::Down:
      down();
      break;
    case Action::Left:
      left();
      break;
    case Action::Right:
      right();
      break;
    case Action::PgUp:
      pageUp();
      break;
    case Action::PgDn:
      pageDown();
      break;
    case Action::F1:
      if (addressDialog(frame, view)) jumpTo(view.jumpAddress);
      break;
    case Action::F2:
      // Makes the search leave a sensible address for F1 as well: if nothing is found, F1 offers
      // the cursor's own address.
      view.jumpAddress = view.cursorAddress();
      if (searchDialog(frame, state, view)) jumpTo(view.jumpAddress);
      break;
    case Action::F3:
      if (fillDialog(frame, view)) reload();
      break;
    case Action::F4:
      if (moveDialog(frame, view)) reload();
      break;
    case Action::F5:
      if (reverseDialog(frame, view)) reload();
      break;
    case Action::F6:
      if (bufferClear(frame)) reload();
      break;
    case Action::F7:
      hexToDecimalDialog(frame, view);
      break;
    case Action::F8:
      decimalToHexDialog(frame, view);
      break;
    case Action::F9:
      printPage(frame, view);
      break;
    case Action::Help:
      showHelp(frame, 40);
      break;
    case Action::Leave:
      // By now a half-typed cell has already been written, so ESC does not discard it.
      return false;
    case Action::None:
      break;
  }
  // Dialogs and boxes leave other windows current; the highlight then goes to the new cell.
  back();
  drawCell(attrCursor);
  return true;
}

// Fills eight of the ten labels; the last two keep the defaults of KeyLabel.
std::array<KeyLabel, 10> editorLabels() {
  static constexpr const char* kLabels[8] = {"ｱﾄﾞﾚｽ ", "ｻ-ﾁ   ", "ﾌｨﾙ   ", "ﾑ-ﾌﾞ  ",
                                             "ﾘﾊﾞ-ｽ ", "ｸﾘｱ   ", "16->10", "10->16"};
  std::array<KeyLabel, 10> labels;
  for (std::size_t i = 0; i < 8; ++i) labels[i].text = sjis(kLabels[i]);
  return labels;
}

}  // namespace

std::string dumpHeader() {
  return "        00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
}

// Reads 16 bytes. typeDigit, drawCell and writeCell overwrite parts of this line by column, so a
// change of layout must also change digitColumn and kCharacterColumn.
std::string dumpLine(std::uint32_t address, const std::uint8_t* bytes) {
  std::string line = format(" %05lX ", static_cast<unsigned long>(address));
  for (int i = 0; i < 16; ++i) line += std::string(" ") + byteToHex(bytes[i]).c_str();
  line += "  ";
  for (int i = 0; i < 16; ++i) line += shownCharacter(bytes[i]);
  return line;
}

// The blanks are split differently from dumpLine, but the bytes and characters fall in the same
// columns, so dumpHeader fits above both.
std::string printedLine(std::uint32_t address, const std::uint8_t* bytes) {
  std::string line = format(" %05lX  ", static_cast<unsigned long>(address));
  for (int i = 0; i < 16; ++i) line += std::string(byteToHex(bytes[i]).c_str()) + " ";
  line += " ";
  for (int i = 0; i < 16; ++i) line += shownCharacter(bytes[i]);
  return line + "\n";
}

// True after a confirmation even if the clear failed; the editor then reads the page again.
bool bufferClear(Frame& frame) {
  const std::uint16_t remembered = frame.screen.currentWindow;
  if (confirm(frame, sjis("よろしいですか？")) != 1) return false;
  ResultCode r = resynchronise(frame.link, frame.device, frame.buffer, false);
  if (r == result::kOk) {
    showProgress(frame, 1);
    r = clearBuffer(frame.link);
    showProgress(frame, 0);
  }
  showResult(frame, r);
  frame.screen.currentWindow = remembered;
  return true;
}

void bufferEditor(Frame& frame, FeatureState& state) {
  const std::uint16_t remembered = frame.screen.currentWindow;
  // Comes before any window is opened, so a failure has nothing to close.
  if (const ResultCode r = resynchronise(frame.link, frame.device, frame.buffer, false); r != 0) {
    showResult(frame, r);
    frame.screen.currentWindow = remembered;
    return;
  }
  Screen& screen = frame.screen;
  const std::uint16_t labels = engineCreateKeyLabels(screen.engine);
  engineSetKeyLabels(screen.engine, labels, editorLabels());
  engineShowKeyLabels(screen.engine, labels);
  // The key labels count as a window too, hence the two closeTopWindow calls at the end: first the
  // editor, then the labels.
  ++screen.windowCount;
  Editor e{frame, state, {}};
  openWindow(screen, "", 2, 2, 18, 76, kColourWord);
  e.view.window = screen.windowCount;
  screen.currentWindow = e.view.window;
  putLine(screen, 0, dumpHeader());
  e.loadPage(0);
  e.drawCell(attrCursor);
  for (;;) {
    e.back();
    bool extended = false;
    const int key = readScreenKey(frame, &extended);
    if (!e.handle(key, extended)) break;
  }
  closeTopWindow(screen);
  closeTopWindow(screen);
  screen.currentWindow = remembered;
}

}  // namespace kvr7
