/*
 * Draws the main screen and runs its menu loop. The loop turns a key into an entry index, and
 * runEntry asks about quitting, starts the DOS shell or calls the screen from MenuFunctions, then
 * puts the selection bar back. Entries are drawn into the current window, so code that has worked
 * in another window must select kMenuWindow first. Window numbers come from opening order: a
 * backdrop must be window 1 before drawTitleScreen opens the menu as 2 and the status window as 3.
 */
#include "screen/main_menu.h"

#include "link/exchange.h"
#include "messages/message_table.h"
#include "platform/base/text.h"
#include "platform/terminal/keyboard.h"
#include "screen/help_viewer.h"
#include "screen/message_boxes.h"

namespace kvr7 {

namespace {

MainMenuTexts makeMainMenuTexts() {
  static constexpr std::array<const char*, kMenuEntries> kEntries = {
      " F1    デバイスの選択                      ", " F2    ファイルの読込／保存                ",
      " F3    デバイスの読込／書込                ", " F4    バッファクリア                      ",
      " F5    バッファ編集                        ", " F6    バッファ設定                        ",
      " F7    イレサ－のＯＮ／ＯＦＦ              ", " F8    ステータスの保存                    ",
      " F9    ＤＯＳコマンドの実行                ", " F10   終了                                ",
  };
  MainMenuTexts texts;
  for (std::size_t i = 0; i < kMenuEntries; ++i) texts.text[i] = sjis(kEntries[i]);
  // The pointers refer to the strings beside them, so a copy of the struct would still point into
  // the object it was copied from; use the shared one through its reference.
  for (std::size_t i = 0; i < kMenuEntries; ++i) texts.table[i] = texts.text[i].c_str();
  texts.table[kMenuEntries] = nullptr;
  return texts;
}

// "?" and F5 share the code 0x3F: only the extended flag tells them apart.
constexpr int kEnter = 0x0D, kHelpOrF5 = scan::kF5;
constexpr std::size_t kStatusEntry = 7, kShellEntry = 8, kQuitEntry = 9;

void notAvailable(Frame& frame) {
  pressAnyKey(frame, MessageId::NotAvailable);
}

// Runs entry i; true when the user has confirmed quitting.
bool runEntry(Frame& frame, const MenuFunctions& functions, std::size_t i) {
  drawMenuEntry(frame, i, attrChosen);
  if (i == kQuitEntry) {
    if (confirm(frame, sjis(" 終了します")) == 1) return true;
  } else if (i == kShellEntry) {
    dosShell(frame);
  } else if (!functions.screens[i]) {
    notAvailable(frame);
  } else {
    const int loaded = functions.screens[i](frame);
    // A return of 1 from F8 means new settings were loaded, so the programmer gets them and window
    // 3 is redrawn.
    if (i == kStatusEntry && loaded == 1) {
      sendDeviceSetup(frame.link, frame.device, frame.buffer);
      showStatus(frame, 1);
    }
  }
  // The screen or showStatus may have left another window current, and the bar would be drawn
  // there.
  frame.screen.currentWindow = kMenuWindow;
  drawMenuEntry(frame, i, attrCursor);
  flushKeyboard(frame.link);
  flushInput(frame.link);
  return false;
}

ConsoleCursor consoleCursor(const Frame& frame) {
  return frame.terminal.consoleCursor ? frame.terminal.consoleCursor() : ConsoleCursor{};
}

void moveConsoleCursor(Frame& frame, ConsoleCursor cursor) {
  if (frame.terminal.moveConsoleCursor) frame.terminal.moveConsoleCursor(cursor);
}

}  // namespace

const MainMenuTexts& mainMenuTexts() {
  static const MainMenuTexts texts = makeMainMenuTexts();
  return texts;
}

void drawMenuEntry(Frame& frame, std::size_t index, std::uint8_t attribute) {
  putText(frame.screen, frame.screen.currentWindow, static_cast<std::uint16_t>(index), 0,
          mainMenuTexts().text[index], attribute);
}

void drawTitleScreen(Frame& frame) {
  Screen& screen = frame.screen;
  screen.currentWindow = screen.windowCount;
  frame.console.out.write(sjis("Ｋａｖｒｉｎ－７   Ver ") + kVersionText);
  frame.console.out.flush();
  putLine(screen, 20, sjis("?      ヘルプ"));
  putLine(screen, 21, sjis("ESC    １つ前の画面に戻る"));
  openWindow(screen, sjis(" メニュ－ "), 1, 1, 11, 46, kColourWord);
  screen.currentWindow = screen.windowCount;
  putLines(screen, mainMenuTexts().table.data(), 0);
  showStatus(frame, 0);
}

void mainMenu(Frame& frame, const MenuFunctions& functions) {
  frame.screen.currentWindow = kMenuWindow;
  std::size_t i = 0;
  drawMenuEntry(frame, i, attrCursor);
  for (;;) {
    // Asked on both sides of the key wait, as the request may arrive during it; this way out skips
    // the F10 question.
    if (frame.terminal.quitRequested && frame.terminal.quitRequested()) return;
    int k = readKeyByte(frame);
    if (frame.terminal.quitRequested && frame.terminal.quitRequested()) return;
    const bool extended = k == 0;
    if (extended) k = readKeyByte(frame);
    // The bar comes off the old entry first; each branch that stays in the loop draws it again.
    drawMenuEntry(frame, i, attrNormal);
    if (k == kEnter) {
      if (runEntry(frame, functions, i)) return;
    } else if (k == kHelpOrF5 && !extended) {
      drawMenuEntry(frame, i, attrCursor);
      showHelp(frame, static_cast<int>(i));
    } else if (k >= scan::kF1 && k <= scan::kF10) {
      // The scan codes run on without a gap: F1 gives entry 0 and F10 entry 9.
      i = static_cast<std::size_t>(k - scan::kF1);
      if (runEntry(frame, functions, i)) return;
    } else if (k == scan::kUp) {
      i = i == 0 ? kMenuEntries - 1 : i - 1;
      drawMenuEntry(frame, i, attrCursor);
    } else if (k == scan::kDown) {
      i = i == kMenuEntries - 1 ? 0 : i + 1;
      drawMenuEntry(frame, i, attrCursor);
    } else {
      drawMenuEntry(frame, i, attrCursor);
    }
  }
}

void dosShell(Frame& frame) {
  Screen& screen = frame.screen;
  // The screen is closed and the terminal released before the shell runs, and both are taken back
  // in reverse order.
  screenClose(screen);
  moveConsoleCursor(frame, frame.savedCursor);
  frame.console.out.write(sjis("EXITで戻ります") + "\n");
  frame.console.out.flush();
  if (frame.terminal.releaseTerminal) frame.terminal.releaseTerminal();
  const int status = frame.shell.runInteractiveShell();
  if (frame.terminal.retakeTerminal) frame.terminal.retakeTerminal();
  if (status == -1) {
    frame.console.out.write(messageText(MessageId::NoShell) + "\n");
    frame.console.out.flush();
  }
  // The shell may have moved the cursor, so its new place replaces the one saved earlier.
  frame.savedCursor = consoleCursor(frame);
  screenOpen(screen);
  openWindow(screen, "", 0, 0, 22, 79, kColourWord);
  drawTitleScreen(frame);
  screen.currentWindow = kMenuWindow;
  drawMenuEntry(frame, kShellEntry, attrCursor);
}

}  // namespace kvr7
