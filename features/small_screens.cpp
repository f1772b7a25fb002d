/*
 * Runs the eraser toggle and the buffer settings menu, whose rows open the start address and
 * buffer type dialogs. The link is resynchronised before a command goes to the programmer. In the
 * dialogs, frame.buffer takes the new value only after the command returned kOk, and the status
 * display is refreshed after that. The functions share screen.currentWindow: whoever opens a
 * window makes it current, and the dialogs set it back to their own window before closing it.
 */
#include "features/small_screens.h"

#include "features/screen_helpers.h"
#include "link/command_set.h"
#include "platform/base/text.h"
#include "screen/help_viewer.h"
#include "screen/message_boxes.h"

namespace kvr7 {

void eraserSwitch(Frame& frame, FeatureState& state) {
  ResultCode r = resynchronise(frame.link, frame.device, frame.buffer, false);
  if (r != result::kOk) {
    errorBeep(frame);
    showResult(frame, r);
    return;
  }
  // Only 1 counts as on: 1 becomes 0, and 0 or any other value becomes 1.
  const bool wasOn = state.eraserOn == 1;
  state.eraserOn = wasOn ? 0 : 1;
  r = setEraser(frame.link, wasOn);
  if (r != result::kOk) {
    errorBeep(frame);
    showResult(frame, r);
    return;
  }
  if (state.eraserOn == 0) return;
  Screen& screen = frame.screen;
  // putLine is given no window number, so the box has to be current while it is drawn; the
  // caller's window is put back at the end.
  const std::uint16_t remembered = screen.currentWindow;
  openListWindow(screen, "", 7, 9, 2, 16, kColourWord);
  const std::uint16_t window = screen.windowCount;
  screen.currentWindow = window;
  const std::string text = sjis(" イレーサＯＮ ");
  Clock& clock = frame.link.pc.clock();
  putLine(screen, 1, text);
  // The three waits add up to 2.5 seconds, and no key is read here meanwhile.
  clock.waitMs(500);
  putText(screen, window, 1, 0, text, 0x45);
  clock.waitMs(1000);
  putText(screen, window, 1, 0, text, attrMarked);
  clock.waitMs(1000);
  closeTopWindow(screen);
  screen.currentWindow = remembered;
}

namespace {

// Inclusive limit. Five hex digits reach FFFFF, so the field's length alone does not keep an
// address in range.
constexpr std::uint32_t kHighestBufferAddress = 0x7FFFF;

// The new window's number is windowCount right after opening. Callers keep it, because message
// boxes may change currentWindow before the dialog closes.
std::uint16_t openDialog(Frame& frame, bool list, std::uint16_t top) {
  Screen& screen = frame.screen;
  if (list) {
    openListWindow(screen, "", 6, top, 2, 23, kColourWord);
  } else {
    openWindow(screen, "", 6, top, 2, 23, kColourWord);
  }
  screen.currentWindow = screen.windowCount;
  return screen.windowCount;
}

// The word LOW (0) or HIGH (1) of the buffer-type row in an attribute.
void markBufferType(Frame& frame, std::uint16_t window, std::uint8_t type, std::uint8_t attribute) {
  // The word is read back from the screen and rewritten in place, so only its attribute changes.
  // Type 0 starts at column 10, any other type at 15.
  const std::uint16_t first = type == 0 ? 10 : 15;
  const std::string word =
      getTextRange(frame.screen, window, 0, first, static_cast<std::uint16_t>(first + 3));
  putText(frame.screen, window, 0, first, word, attribute);
}

}  // namespace

void bufferStartDialog(Frame& frame) {
  // Tried before the window opens, so a failing link leaves no dialog to close.
  if (const ResultCode r = resynchronise(frame.link, frame.device, frame.buffer, false); r != 0) {
    showResult(frame, r);
    return;
  }
  Screen& screen = frame.screen;
  const std::uint16_t window = openDialog(frame, false, 10);
  putLine(screen, 0, sjis(" ｱﾄﾞﾚｽ >"));
  std::string field = address5(frame.buffer.bufferStart);
  putText(screen, window, 0, 10, field, attrNormal);
  for (;;) {
    const std::uint16_t key = editLine(screen, 10, 0, field, 5);
    if (key == enginekey::kEsc) break;
    if (key != enginekey::kEnter || !validHexField(field, 5)) continue;
    const std::uint32_t value = hexFieldValue(field, 5);
    // 7FFFF passes; 80000 is one too high and goes back to editing without a message.
    if (value > kHighestBufferAddress) continue;
    field = address5(value);
    putText(screen, window, 0, 10, field, attrNormal);
    if (confirm(frame, sjis("よろしいですか？")) != 1) continue;
    ResultCode r = resynchronise(frame.link, frame.device, frame.buffer, false);
    if (r == result::kOk) {
      r = setBufferStart(frame.link, value);
      showResult(frame, r);
      if (r == result::kOk) {
        frame.buffer.bufferStart = value;
        showStatus(frame, 1);
      }
    } else {
      showResult(frame, r);
    }
    // Success and failure of the command both end the dialog; a bad field or a refused
    // confirmation returns to editing.
    break;
  }
  screen.currentWindow = window;
  closeWindow(screen, window);
}

void bufferTypeDialog(Frame& frame) {
  Screen& screen = frame.screen;
  const std::uint16_t window = openDialog(frame, true, 11);
  putLine(screen, 0, " EVEN = (LOW /HIGH)");
  // Any nonzero type is taken as 1, because the toggle 1 - choice needs a value of 0 or 1.
  std::uint8_t choice = frame.buffer.bufferType == 0 ? 0 : 1;
  markBufferType(frame, window, choice, attrCursor);
  for (;;) {
    const int key = readScreenKey(frame);
    switch (key) {
      case scan::kRight:
      case keys::kCtrlD:
      case scan::kLeft:
      case keys::kCtrlS:
        markBufferType(frame, window, choice, attrNormal);
        choice = static_cast<std::uint8_t>(1 - choice);
        markBufferType(frame, window, choice, attrCursor);
        break;
      case keys::kEsc:
      case keys::kBackspace:
        screen.currentWindow = window;
        closeWindow(screen, window);
        return;
      case keys::kEnter: {
        markBufferType(frame, window, choice, attrChosen);
        if (confirm(frame, sjis("よろしいですか？")) != 1) break;
        ResultCode r = resynchronise(frame.link, frame.device, frame.buffer, false);
        if (r != result::kOk) {
          showResult(frame, r);
          screen.currentWindow = window;
          // This leaves only the switch, so the dialog stays open for another try, whereas
          // bufferStartDialog closes after a failure.
          break;
        }
        r = setBufferType(frame.link, choice);
        showResult(frame, r);
        screen.currentWindow = window;
        if (r != result::kOk) break;
        frame.buffer.bufferType = choice;
        showStatus(frame, 1);
        screen.currentWindow = window;
        closeWindow(screen, window);
        return;
      }
      default:
        break;
    }
  }
}

void bufferSettingsMenu(Frame& frame) {
  const std::string rows[2] = {sjis(" スタ－トアドレスの設定 "), sjis(" バッファタイプの設定   ")};
  // Index of the last row offered: without a word-wide device the start address is the only entry.
  const std::uint16_t last = frame.device.wordDevice == 1 ? 1 : 0;
  Screen& screen = frame.screen;
  const MenuRows menu{openMenuWindow(screen, 5, 8, 3, 27, rows, last), rows, last, 50};
  std::uint16_t row = 0;
  for (;;) {
    putText(screen, menu.window, row, 0, rows[row], attrCursor);
    const int key = readScreenKey(frame);
    // The cursor stays on its row while the row's help is shown.
    if (movesMenuRow(key)) putText(screen, menu.window, row, 0, rows[row], attrNormal);
    const MenuAction action = menuKey(frame, menu, key, &row);
    if (action == MenuAction::Close) return;
    if (action != MenuAction::Choose) continue;
    if (row == 0) {
      bufferStartDialog(frame);
    } else {
      bufferTypeDialog(frame);
    }
    // The dialog made its own window current; the menu is still open and needs to be current
    // again.
    screen.currentWindow = menu.window;
  }
}

}  // namespace kvr7
