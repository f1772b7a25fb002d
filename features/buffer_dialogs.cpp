// The dialogs of the buffer editor, each in a small window next to the cursor cell.
#include <algorithm>

#include "features/buffer_editor.h"
#include "features/screen_helpers.h"
#include "link/command_set.h"
#include "platform/base/text.h"
#include "platform/terminal/console.h"
#include "screen/help_viewer.h"
#include "screen/message_boxes.h"
#include "screen/printer_output.h"

namespace kvr7 {

namespace {

// Highest buffer address a dialog accepts, the last byte of 512 KB. It takes five hex digits,
// hence the five-character address fields.
constexpr std::uint32_t kHighestAddress = 0x7FFFF;
constexpr std::uint16_t kRangeColumn = 14;

// One open dialog window of the editor.
struct EditorDialog {
  Frame& frame;
  const EditorView& view;
  int topic;
  std::uint16_t window = 0;

  Screen& screen() { return frame.screen; }

  // height and the rows below the cursor where it opens, or opens higher up near the bottom.
  void open(const char* name, std::uint16_t height, int below, int higher) {
    const int column = view.cursorColumn;
    // Opens just right of the cursor cell, whose digits start at 3 * column + 9: column 4 gives
    // 23. Column 15 would give 56, so there the window goes to the left of the cell, at 33.
    const auto left = static_cast<std::uint16_t>(column == 15 ? 3 * column - 12 : 3 * column + 11);
    int top = view.cursorRow + below;
    // A window whose last row would pass 19 opens nearer the cursor: the fill dialog (height 4) at
    // cursor row 12 would cover 18 to 21, so its top becomes 14.
    if (top + height - 1 > 19) top = view.cursorRow + higher;
    openWindow(screen(), sjis(std::string(" ") + name + " "), left, static_cast<std::uint16_t>(top),
               height, 23, kColourWord);
    // The newest window's number equals the count. It is kept because later boxes make other
    // windows current.
    window = screen().windowCount;
    current();
  }
  void current() { screen().currentWindow = window; }
  // Closes the window; the dump window is current again.
  bool close(bool result) {
    // Hands the result through unchanged, so that a caller can close and return in one statement.
    closeWindow(screen(), window);
    screen().currentWindow = view.window;
    return result;
  }
  // editLine with help on the dialog's topic.
  std::uint16_t edit(std::uint16_t column, std::uint16_t row, std::string& text,
                     std::size_t length) {
    // The help keys stay in this loop: after the help the same field is edited again with the text
    // as it stands, so callers see only the other keys.
    for (;;) {
      current();
      const std::uint16_t key = editLine(screen(), column, row, text, length);
      if (key != enginekey::kQuestion && key != enginekey::kHelp) return key;
      showHelp(frame, topic);
    }
  }
  void show(std::uint16_t column, std::uint16_t row, const std::string& text) {
    putText(screen(), window, row, column, text, attrNormal);
  }
  void result(ResultCode r) {
    showResult(frame, r);
    current();
  }
  // Run before a buffer command; the callers send nothing unless it returns kOk.
  ResultCode resync() { return resynchronise(frame.link, frame.device, frame.buffer, false); }
};

// The values index kNames and kTopics in rangeDialog, so the order must match both tables.
enum class RangeKind { Fill, Move, Reverse };
// Start, End and Third say where the cursor is; Confirm and Leave are the two outcomes that
// rangeFields returns.
enum class Field { Start, End, Third, Confirm, Leave };

struct RangeValues {
  std::uint32_t start = 0, end = 0, third = 0;
};

// The start, end and third fields of the fill, move and reverse dialogs: Confirm once the user
// has set them all and pressed Enter on the last, Leave on ESC.
Field rangeFields(EditorDialog& d, RangeKind kind, RangeValues& v, std::string* texts) {
  // Each call begins at the start field, also after a refused confirmation; the caller's texts
  // still hold what was entered before.
  Field field = Field::Start;
  // Reverse has no third field, so its last row is the end address.
  const std::uint16_t lastRow = kind == RangeKind::Reverse ? 1 : 2;
  const std::size_t thirdLength = kind == RangeKind::Fill ? 2 : 5;
  for (;;) {
    const std::uint16_t row = field == Field::Start ? 0 : field == Field::End ? 1 : lastRow;
    std::string& text = texts[row];
    const std::uint16_t key =
        d.edit(kRangeColumn, row, text, field == Field::Third ? thirdLength : 5);
    if (key == enginekey::kEsc) return Field::Leave;
    const bool enter = key == enginekey::kEnter, up = key == enginekey::kUp,
               down = key == enginekey::kDown;
    if (field == Field::Start) {
      if ((enter || down) && validHexField(text, 5)) {
        // A start above the limit is cut, not refused: FFFFF becomes 7FFFF. The field is then
        // rewritten to show what was really taken.
        v.start = std::min(hexFieldValue(text, 5), kHighestAddress);
        text = address5(v.start);
        d.show(kRangeColumn, 0, text);
        field = Field::End;
      }
      continue;
    }
    if (field == Field::End) {
      // Down is ignored on the end field of reverse, because no row follows it.
      const bool takes = enter || up || (down && kind != RangeKind::Reverse);
      if (!takes) continue;
      if (!validHexField(text, 5)) {
        // Up may leave a malformed end address; v.end keeps its earlier value, and the text is
        // checked again on the way forward.
        if (up) field = Field::Start;
        continue;
      }
      const std::uint32_t value = std::min(hexFieldValue(text, 5), kHighestAddress);
      // Keeps start <= end: with start 00100 an end of 000FF is refused, while 00100 gives a range
      // of one byte. Going back to raise the start cannot break this, since the way to Confirm
      // leads through this check again.
      if (value < v.start) continue;
      v.end = value;
      text = address5(v.end);
      d.show(kRangeColumn, 1, text);
      if (up) {
        field = Field::Start;
      } else if (kind == RangeKind::Reverse) {
        return Field::Confirm;
      } else {
        field = Field::Third;
      }
      continue;
    }
    // The data byte of the fill, the destination of the move.
    if (!enter && !up) continue;
    if (!validHexField(text, static_cast<std::uint16_t>(thirdLength))) {
      if (up) field = Field::End;
      continue;
    }
    v.third = hexFieldValue(text, static_cast<std::uint8_t>(thirdLength));
    text = kind == RangeKind::Fill ? format("%02X", unsigned{v.third}) : address5(v.third);
    d.show(kRangeColumn, lastRow, text);
    if (up) {
      field = Field::End;
      continue;
    }
    return Field::Confirm;
  }
}

// Runs the fields, the confirmation, the resynchronising and then the command. It returns false
// only on ESC; after a confirmation it returns true even if the command failed, since part of the
// range may have changed and the editor must read the page again.
bool rangeDialog(Frame& frame, const EditorView& view, RangeKind kind) {
  static constexpr const char* kNames[3] = {"ﾌｨﾙ", "ﾑｰﾌﾞ", "ﾘﾊﾞｰｽ"};
  static constexpr int kTopics[3] = {43, 44, 45};
  const auto k = static_cast<std::size_t>(kind);
  EditorDialog d{frame, view, kTopics[k]};
  // The height is one more than the number of field rows: two rows for reverse, three for fill and
  // move.
  if (kind == RangeKind::Reverse) {
    d.open(kNames[k], 3, 6, 3);
  } else {
    d.open(kNames[k], 4, 6, 2);
  }
  putLine(frame.screen, 0, sjis(" ｽﾀ-ﾄｱﾄﾞﾚｽ >"));
  putLine(frame.screen, 1, sjis(" ｴﾝﾄﾞｱﾄﾞﾚｽ >"));
  if (kind == RangeKind::Fill) putLine(frame.screen, 2, sjis(" ﾃﾞ-ﾀ      >"));
  if (kind == RangeKind::Move) putLine(frame.screen, 2, sjis(" ﾊﾞｯﾌｧｱﾄﾞﾚｽ>"));
  // Declared outside the loop so that a refused confirmation brings the user back to the values
  // already entered.
  std::string texts[3];
  RangeValues v;
  for (;;) {
    if (rangeFields(d, kind, v, texts) == Field::Leave) return d.close(false);
    if (confirm(frame, sjis("よろしいですか？")) == 1) break;
  }
  d.current();
  // A failed resynchronising skips the command and falls through to the common result box.
  ResultCode r = d.resync();
  if (r == result::kOk) {
    showProgress(frame, 1);
    std::uint32_t reached = 0;
    if (kind == RangeKind::Fill) {
      r = fillBuffer(frame.link, v.start, v.end, static_cast<std::uint8_t>(v.third), &reached);
    } else if (kind == RangeKind::Move) {
      r = moveBuffer(frame.link, v.start, v.end, v.third, &reached);
    } else {
      r = reverseBuffer(frame.link, v.start, v.end, &reached);
    }
    // The progress box is taken down before the result is shown, whatever the command returned.
    showProgress(frame, 0);
  }
  d.result(r);
  return d.close(true);
}

}  // namespace

// Only puts the checked address into view.jumpAddress; the editor loads the page when this returns
// true.
bool addressDialog(Frame& frame, EditorView& view) {
  EditorDialog d{frame, view, 41};
  d.open("ｱﾄﾞﾚｽ", 2, 5, 3);
  putLine(frame.screen, 0, sjis(" ｱﾄﾞﾚｽ >"));
  std::string text = address5(view.jumpAddress);
  d.show(10, 0, text);
  for (;;) {
    const std::uint16_t key = d.edit(10, 0, text, 5);
    if (key == enginekey::kEsc) return d.close(false);
    if (key != enginekey::kEnter) continue;
    // Comes before the check of the text, so a failed resynchronising closes the dialog even when
    // the address is malformed.
    if (const ResultCode r = d.resync(); r != result::kOk) {
      d.result(r);
      return d.close(false);
    }
    if (!validHexField(text, 5)) continue;
    const std::uint32_t value = hexFieldValue(text, 5);
    // Unlike the range fields, an address that is too high is refused and not cut: 80000 keeps the
    // cursor in the field.
    if (value > kHighestAddress) continue;
    view.jumpAddress = value;
    d.show(10, 0, address5(value));
    return d.close(true);
  }
}

// Searches forward from the cursor and leaves the address found in view.jumpAddress for the editor
// to jump to.
bool searchDialog(Frame& frame, FeatureState& state, EditorView& view) {
  EditorDialog d{frame, view, 42};
  d.open("ｻ-ﾁ", 2, 6, 4);
  putLine(frame.screen, 0, sjis(" ﾃﾞ-ﾀ >"));
  // The byte lives in FeatureState, so the next search offers the one used last.
  std::string text = format("%02X", unsigned{state.searchByte});
  d.show(9, 0, text);
  for (;;) {
    const std::uint16_t key = d.edit(9, 0, text, 2);
    if (key == enginekey::kEsc) return d.close(false);
    if (key != enginekey::kEnter) continue;
    if (const ResultCode r = d.resync(); r != result::kOk) {
      d.result(r);
      return d.close(false);
    }
    if (!validHexField(text, 2)) continue;
    state.searchByte = static_cast<std::uint8_t>(hexFieldValue(text, 2));
    d.show(9, 0, format("%02X", unsigned{state.searchByte}));
    showProgress(frame, 1);
    std::uint32_t found = 0;
    // Starting one past the cursor makes a repeated search find the next match: from 00010 it
    // begins at 00011. Bytes at or before the cursor are not looked at.
    const ResultCode r = searchBuffer(frame.link, view.cursorAddress() + 1, kHighestAddress,
                                      state.searchByte, &found);
    showProgress(frame, 0);
    if (r == result::kOk) {
      view.jumpAddress = found;
      return d.close(true);
    }
    // Any other result is shown and leaves jumpAddress alone; false keeps the editor on its page.
    d.result(r);
    return d.close(false);
  }
}

bool fillDialog(Frame& frame, const EditorView& view) {
  return rangeDialog(frame, view, RangeKind::Fill);
}

bool moveDialog(Frame& frame, const EditorView& view) {
  return rangeDialog(frame, view, RangeKind::Move);
}

bool reverseDialog(Frame& frame, const EditorView& view) {
  return rangeDialog(frame, view, RangeKind::Reverse);
}

namespace {

// Also true for an empty text, which decimalToHexDialog then converts as 0.
bool decimalDigitsOnly(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Converts on each Enter and stays open until ESC: 1F4 shows 500. Four hex digits reach at most
// FFFF, which is 65535 and fits the five decimal places.
void hexToDecimalDialog(Frame& frame, const EditorView& view) {
  EditorDialog d{frame, view, 47};
  d.open("16→10進", 3, 6, 3);
  putLine(frame.screen, 0, " >");
  std::string text;
  for (;;) {
    const std::uint16_t key = d.edit(4, 0, text, 4);
    if (key == enginekey::kEsc) break;
    if (key != enginekey::kEnter || !validHexField(text, 4)) continue;
    const std::uint32_t value = hexFieldValue(text, 4);
    d.show(4, 1, format("%4x", unsigned{value}) + sjis(" → ") + format("%5u", unsigned{value}));
  }
  d.close(false);
}

void decimalToHexDialog(Frame& frame, const EditorView& view) {
  EditorDialog d{frame, view, 48};
  d.open("10→16進", 3, 6, 3);
  putLine(frame.screen, 0, " >");
  std::string text;
  for (;;) {
    const std::uint16_t key = d.edit(4, 0, text, 5);
    if (key == enginekey::kEsc) break;
    if (key != enginekey::kEnter || !decimalDigitsOnly(text)) continue;
    unsigned long value = 0;
    for (const char c : text) value = value * 10 + static_cast<unsigned long>(c - '0');
    // The field holds at most five digits, so the sum cannot overflow. 65535 gives FFFF; 65536 is
    // refused and the previous conversion stays on view.
    if (value > 65535) continue;
    d.show(4, 1, format("%5lu", value) + sjis(" → ") + format("%4lX", value));
  }
  d.close(false);
}

// Prints the editor's copy of the page and reads nothing from the programmer.
void printPage(Frame& frame, const EditorView& view) {
  // Without this status bit the function returns before any text is built.
  if ((printerStatus(frame) & 0x10) == 0) return;
  std::string text = dumpHeader() + "\n";
  text += "        -----------------------------------------------\n";
  for (int row = 0; row < 16; ++row) {
    const std::uint32_t address = view.topAddress + 16u * static_cast<std::uint32_t>(row);
    text += printedLine(address, &view.page[static_cast<std::size_t>(row) * 16]);
  }
  printText(frame, text);
}

}  // namespace kvr7
