/*
 * Runs the device operations menu, each entry in its own dialog over the selected device. The
 * dialogs work on copies of the start, end and mode held in Dialog, and share one order: edit the
 * fields, confirm, resynchronise, run the command, show the result. The settings dialog sends no
 * command and so does not resynchronise. The range goes back into frame.device only after a
 * successful blank check or range operation, or a confirmed setting; an erase does not store it.
 */
#include "features/device_operations.h"

#include <array>
#include <cctype>
#include <string>

#include "features/screen_helpers.h"
#include "link/command_set.h"
#include "platform/base/text.h"
#include "screen/help_viewer.h"
#include "screen/message_boxes.h"

namespace kvr7 {

namespace {

// Limit for the start address; the end is held to the device's lastAddress instead.
constexpr std::uint32_t kHighestAddress = 0x7FFFF;
constexpr std::uint16_t kFieldColumn = 14;
constexpr std::uint16_t kMenuRows = 7;

// The order is fixed by deviceOperationsScreen, which picks the dialog by row number.
const char* const kEntries[kMenuRows] = {
    " ブランクチェック          ", " 書き込み                  ", " 読み込み                  ",
    " プログラム                ", " 比較                      ", " イレース （EEP,ﾌﾗｯｼｭのみ）",
    " 設定                      "};
// Indexed by menu row. Row 0, the blank check, has its own dialog and needs no mnemonic.
const char* const kMnemonics[5] = {nullptr, "WT", "RD", "PG", "CP"};

// The first three are rows of the dialog. Confirm means the fields are done, and Close is how
// chooseMode reports that the dialog was left.
enum class Step { Start, End, Mode, Confirm, Close };

// These keys take the typed text; ESC and Backspace leave the dialog without it.
bool endsField(std::uint16_t key) {
  return key == enginekey::kEnter || key == enginekey::kUp || key == enginekey::kDown;
}
bool leavesDialog(std::uint16_t key) {
  return key == enginekey::kEsc || key == enginekey::kBackspace;
}

// One open dialog: its window and the working range and mode.
struct Dialog {
  Frame& frame;
  std::uint16_t window = 0;
  std::uint32_t start = 0, end = 0;
  std::uint16_t mode = 0;

  Screen& screen() { return frame.screen; }

  void open(std::uint16_t top, std::uint16_t rows, bool withMode) {
    openWindow(screen(), "", 7, top, rows, 38, kColourWord);
    window = screen().windowCount;
    screen().currentWindow = window;
    putLine(screen(), 0, sjis(" ｽﾀ-ﾄｱﾄﾞﾚｽ >"));
    putLine(screen(), 1, sjis(" ｴﾝﾄﾞｱﾄﾞﾚｽ >"));
    if (withMode) putLine(screen(), 2, sjis(" ﾓ-ﾄﾞ(ALL /ODD /EVEN)"));
    // Working copies: leaving the dialog drops an edited range without touching the device.
    start = frame.device.startAddress;
    end = frame.device.endAddress;
    // There are only three mode words, and markMode computes a screen column from the number, so
    // anything above 2 becomes 0.
    mode = frame.device.mode <= 2 ? frame.device.mode : 0;
    showField(0, start);
    showField(1, end);
  }
  void close() {
    screen().currentWindow = window;
    closeWindow(screen(), window);
  }
  // Back on the dialog after a box.
  void current() { screen().currentWindow = window; }

  void showField(std::uint16_t row, std::uint32_t value) {
    putText(screen(), window, row, kFieldColumn, address5(value), attrNormal);
  }
  std::uint16_t edit(std::uint16_t row, std::string& text) {
    current();
    return editLine(screen(), kFieldColumn, row, text, 5);
  }

  // A start or end field under the range-dialog rules: the key that ended it.
  std::uint16_t editStart() {
    // The text is built anew from the stored value on each visit. Malformed input is therefore
    // dropped: takeStartField returns the old start and showField puts it back on screen.
    std::string text = address5(start);
    const std::uint16_t key = edit(0, text);
    if (endsField(key)) {
      start = takeStartField(text, start);
      showField(0, start);
    }
    return key;
  }
  std::uint16_t editEnd() {
    std::string text = address5(end);
    const std::uint16_t key = edit(1, text);
    if (endsField(key)) {
      end = takeEndField(text, end, start, frame.device.lastAddress);
      showField(1, end);
    }
    return key;
  }

  // The mode row: the step it leads to.
  Step chooseMode() {
    // Changes the working mode at once, with each arrow key, and not only on Enter.
    markMode(frame, mode, attrCursor);
    for (;;) {
      const int key = readScreenKey(frame);
      switch (key) {
        case scan::kRight:
        case keys::kCtrlD:
          markMode(frame, mode, attrNormal);
          // Wraps around: right goes 0, 1, 2, 0 and left goes the other way.
          mode = static_cast<std::uint16_t>(mode == 2 ? 0 : mode + 1);
          markMode(frame, mode, attrCursor);
          break;
        case scan::kLeft:
        case keys::kCtrlS:
          markMode(frame, mode, attrNormal);
          mode = static_cast<std::uint16_t>(mode == 0 ? 2 : mode - 1);
          markMode(frame, mode, attrCursor);
          break;
        case scan::kUp:
        case keys::kCtrlE:
          // The mode stays marked when the cursor moves to another row.
          markMode(frame, mode, attrChosen);
          return Step::End;
        case scan::kDown:
        case keys::kCtrlX:
          markMode(frame, mode, attrChosen);
          // Down from the last row leads back to the first, so the three rows form a ring.
          return Step::Start;
        case keys::kEnter:
          markMode(frame, mode, attrChosen);
          return Step::Confirm;
        case keys::kBackspace:
        case keys::kEsc:
          return Step::Close;
        default:
          break;
      }
    }
  }

  // Start, end and mode rows with the range-and-mode navigation, until the confirmation is
  // reached (true) or the dialog is left (false).
  bool navigate(Step& step) {
    // Starts at the row the caller put into step. On true, step is left at Confirm, so the caller
    // must set it back before calling again, or the next call returns true at once without any
    // editing.
    for (;;) {
      std::uint16_t key = 0;
      switch (step) {
        case Step::Start:
          key = editStart();
          if (leavesDialog(key)) return false;
          // Enter goes straight to the confirmation from any row; the other values stay as they
          // are.
          if (key == enginekey::kEnter) step = Step::Confirm;
          if (key == enginekey::kUp) step = Step::Mode;
          if (key == enginekey::kDown) step = Step::End;
          break;
        case Step::End:
          key = editEnd();
          if (leavesDialog(key)) return false;
          if (key == enginekey::kEnter) step = Step::Confirm;
          if (key == enginekey::kUp) step = Step::Start;
          if (key == enginekey::kDown) step = Step::Mode;
          break;
        case Step::Mode:
          step = chooseMode();
          if (step == Step::Close) return false;
          break;
        case Step::Confirm:
          return true;
        case Step::Close:
          return false;
      }
    }
  }

  bool confirmed() {
    const int yes = confirm(frame, sjis("よろしいですか？"));
    // The confirmation box takes over the current window, and markMode and the fields need the
    // dialog's.
    current();
    return yes == 1;
  }
  ResultCode resync() { return resynchronise(frame.link, frame.device, frame.buffer, false); }
  // Called after success and failure alike, so the frame's report describes the latest run,
  // including its error address and data.
  void report(const OperationFields& fields) {
    frame.report.errorAddress = fields.errorAddress;
    frame.report.bufferDatum = fields.bufferDatum;
    frame.report.deviceDatum = fields.deviceDatum;
    frame.report.sum = fields.sum;
  }
  void storeRange() {
    frame.device.startAddress = start;
    frame.device.endAddress = end;
    showStatus(frame, 1);
    current();
  }
  void result(ResultCode r) {
    showResult(frame, r);
    current();
  }
};

}  // namespace

// Malformed text keeps the previous start, and a value that is too high is cut: FFFFF becomes
// 7FFFF.
std::uint32_t takeStartField(const std::string& text, std::uint32_t previous) {
  if (!validHexField(text, 5)) return previous;
  const std::uint32_t value = hexFieldValue(text, 5);
  return value > kHighestAddress ? kHighestAddress : value;
}

std::uint32_t takeEndField(const std::string& text, std::uint32_t previous, std::uint32_t start,
                           std::uint32_t lastAddress) {
  if (!validHexField(text, 5)) return previous;
  std::uint32_t value = hexFieldValue(text, 5);
  // The order of the two limits matters: the start is applied last, so a well-formed entry cannot
  // end below it. With start 01000 and last address 07FFF, 0FFFF gives 07FFF and 00500 gives
  // 01000.
  if (value > lastAddress) value = lastAddress;
  if (value < start) value = start;
  return value;
}

void markMode(Frame& frame, std::uint16_t mode, std::uint8_t attribute) {
  Screen& screen = frame.screen;
  // The words of the mode row stand five columns apart: 7 for ALL, 12 for ODD and 17 for EVEN,
  // each four characters long. They must match the text written by Dialog::open.
  const auto column = static_cast<std::uint16_t>((mode + 1) * 5 + 2);
  // Reads the word back from the screen and writes it again in the new colour, so the words are
  // spelled in one place only. The dialog must be the current window.
  const std::string word =
      getTextRange(screen, screen.currentWindow, 2, column, static_cast<std::uint16_t>(column + 3));
  putText(screen, screen.currentWindow, 2, column, word,
          attribute == attrNormal ? attrNormal : 0xE5);
}

void blankCheckDialog(Frame& frame, std::uint16_t top) {
  Dialog d{frame};
  d.open(top, 3, false);
  Step step = Step::Start;
  for (;;) {
    if (step != Step::Confirm) {
      const std::uint16_t key = step == Step::Start ? d.editStart() : d.editEnd();
      if (leavesDialog(key)) break;
      if (key == enginekey::kEnter) step = Step::Confirm;
      // With two fields, up and down both simply change to the other one.
      if (key == enginekey::kUp || key == enginekey::kDown) {
        step = step == Step::Start ? Step::End : Step::Start;
      }
      continue;
    }
    if (!d.confirmed()) {
      step = Step::Start;
      continue;
    }
    ResultCode r = d.resync();
    if (r == result::kOk) {
      showProgress(frame, 1);
      OperationFields fields;
      r = blankCheck(frame.link, d.start, d.end, frame.device.wordDevice == 1, fields);
      showProgress(frame, 0);
      d.report(fields);
      // Only a range that passed is kept as the device's range.
      if (r == result::kOk) d.storeRange();
    }
    d.result(r);
    // Closes after one run, good or bad; only a refused confirmation returns to the fields.
    break;
  }
  d.close();
}

// Stays open after each run, so the same operation can be repeated for another range until the
// user leaves it.
void rangeOperationDialog(Frame& frame, std::uint16_t top, const char* mnemonic) {
  Dialog d{frame};
  d.open(top, 4, true);
  markMode(frame, d.mode, attrChosen);
  Step step = Step::Start;
  while (d.navigate(step)) {
    // The mode is stored before the confirmation and so remains even if the user then declines.
    frame.device.mode = d.mode;
    // Set back before any continue, because navigate would otherwise report Confirm again without
    // editing.
    step = Step::Start;
    if (!d.confirmed()) continue;
    ResultCode r = d.resync();
    if (r != result::kOk) {
      errorBeep(frame);
      d.result(r);
      continue;
    }
    showProgress(frame, 1);
    OperationFields fields;
    r = runDeviceOperation(frame.link, mnemonic, d.start, d.end, static_cast<DeviceMode>(d.mode),
                           frame.device.wordDevice == 1, fields);
    showProgress(frame, 0);
    d.report(fields);
    if (r == result::kOk) {
      d.storeRange();
      // Marks the sum in the report as usable, which only a successful run does.
      frame.report.sumValid = 1;
    }
    d.result(r);
  }
  d.close();
}

void eraseDialog(Frame& frame, std::uint16_t top) {
  const bool eeprom = frame.device.deviceType == "EE";
  const bool flash = frame.device.deviceType == "FE";
  // Other device types cannot be erased here; the menu stays as it was and no window is opened.
  if (!eeprom && !flash) return;
  Dialog d{frame};
  d.open(top, 4, false);
  // Flash devices go straight to the confirmation with the stored range; the fields are reached
  // only if the user declines.
  Step step = flash ? Step::Confirm : Step::Start;
  // An invalid field keeps the text as typed while the cursor stays in it.
  std::string texts[2] = {address5(d.start), address5(d.end)};
  for (;;) {
    if (step == Step::Start || step == Step::End) {
      const bool onStart = step == Step::Start;
      std::string& text = texts[onStart ? 0 : 1];
      const std::uint16_t key = d.edit(onStart ? 0 : 1, text);
      if (leavesDialog(key)) break;
      // Only Enter and the key towards the other field take the text; with any other key, or a
      // malformed address, editing goes on in the same field.
      const std::uint16_t onward = onStart ? enginekey::kDown : enginekey::kUp;
      if ((key != enginekey::kEnter && key != onward) || !validHexField(text, 5)) continue;
      if (onStart) {
        d.start = takeStartField(text, d.start);
        d.showField(0, d.start);
        // Rewritten after the limits were applied, so the next visit starts from the accepted
        // value and not from the one typed.
        text = address5(d.start);
      } else {
        d.end = takeEndField(text, d.end, d.start, frame.device.lastAddress);
        d.showField(1, d.end);
        text = address5(d.end);
      }
      step = key == enginekey::kEnter ? Step::Confirm : (onStart ? Step::End : Step::Start);
      continue;
    }
    if (!d.confirmed()) {
      step = Step::Start;
      continue;
    }
    ResultCode r = d.resync();
    if (r != result::kOk) {
      errorBeep(frame);
      d.result(r);
      // After a failed resynchronising, flash asks for confirmation again, while EEPROM returns to
      // the fields.
      step = flash ? Step::Confirm : Step::Start;
      continue;
    }
    showProgress(frame, 1);
    r = eraseDevice(frame.link, eeprom ? kEepromClass : 0x20, d.start, d.end);
    showProgress(frame, 0);
    d.result(r);
    break;
  }
  d.close();
}

// Stores range and mode for later operations and sends nothing to the programmer. Until the
// confirmation all changes stay in the dialog's copies.
void settingsDialog(Frame& frame, std::uint16_t top) {
  Dialog d{frame};
  d.open(top, 4, true);
  markMode(frame, d.mode, attrChosen);
  Step step = Step::Start;
  while (d.navigate(step)) {
    step = Step::Start;
    if (!d.confirmed()) continue;
    frame.device.startAddress = d.start;
    frame.device.endAddress = d.end;
    frame.device.mode = d.mode;
    pressAnyKey(frame, MessageId::SettingsChanged);
    showStatus(frame, 1);
    break;
  }
  d.close();
}

void deviceOperationsScreen(Frame& frame) {
  // Without a selected device there is no range or type to work with, so the menu does not open.
  if (frame.device.selected == 0) {
    pressAnyKey(frame, MessageId::NotDevice);
    return;
  }
  std::array<std::string, kMenuRows> texts;
  for (std::size_t i = 0; i < kMenuRows; ++i) texts[i] = sjis(kEntries[i]);
  Screen& screen = frame.screen;
  // The menu takes the index of its last row, 6, and not the number of rows.
  const MenuRows menu{openMenuWindow(screen, 6, 5, 8, 29, texts.data(), kMenuRows - 1),
                      texts.data(), kMenuRows - 1, 30};
  std::uint16_t row = 0;
  for (;;) {
    putText(screen, menu.window, row, 0, texts[row], attrCursor);
    bool extended = false;
    int key = readScreenKey(frame, &extended);
    // The highlight is removed before menuKey, which may change the row.
    putText(screen, menu.window, row, 0, texts[row], attrNormal);
    // Extended keys are left alone, because their scan codes would be taken for letters: 0x61
    // would become 0x41.
    if (!extended) key = std::toupper(key);
    const MenuAction action = menuKey(frame, menu, key, &row);
    if (action == MenuAction::Close) return;
    if (action != MenuAction::Choose) continue;
    // The dialog opens lower for lower entries: row 2 gives 9.
    const auto top = static_cast<std::uint16_t>(row + 7);
    if (row == 0) blankCheckDialog(frame, top);
    if (row >= 1 && row <= 4) rangeOperationDialog(frame, top, kMnemonics[row]);
    if (row == 5) eraseDialog(frame, top);
    if (row == 6) settingsDialog(frame, top);
    // A closed dialog may leave another window current, so the menu takes it back before the next
    // key.
    screen.currentWindow = menu.window;
  }
}

}  // namespace kvr7
