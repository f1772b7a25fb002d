// The program's own screens on the Windows console: the main menu, the editor, a question, a
// result box and a dialog, each as the engine composed it, drawn by the console renderer one after
// the other and read back from the console with ReadConsoleOutputW.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/windows/console_cells.h"
#include "engine/windows/console_renderer.h"
#include "feature_harness.h"
#include "features/menu_screens.h"
#include "platform/base/windows/wide_text.h"
#include "screen/main_menu.h"
#include "tests/engine/console_session_windows.h"

namespace kvr7 {
namespace {

using testing::HarnessParts;
using testing::HarnessWorld;
using testing::RecordedSimulator;

// The main screen as the program opens it, on the simulated programmer.
struct MainScreen : HarnessParts, RecordedSimulator, HarnessWorld {
  MainScreen()
      : HarnessParts({}),
        RecordedSimulator(clock, testing::instantSim()),
        HarnessWorld(*this, line) {
    shell.run("we");
    screenOpen(screen);
    openSerialPort(link, 1, 9600);
    installCriticalErrorHandler(frame);
    openWindow(screen, "", 0, 0, 22, 79, kColourWord);
    drawTitleScreen(frame);
  }
};

// The pictures the screens showed as each key was taken, and the text each must show.
struct Shown {
  std::string mark;
  ScreenImage image;
};

std::vector<Shown> walkThroughTheScreens() {
  MainScreen h;
  std::vector<Shown> shown;
  const std::vector<std::string> marks = {
      "F10   終了",               // the main menu
      "00 01 02 03 04 05 06 07",  // the editor
      "よろしいですか？ (Y/N)",   // the question of the buffer clear
      "何かキ－を押して下さい",   // its result box
      "スタ－トアドレスの設定",   // the buffer settings menu
      "ｱﾄﾞﾚｽ >",                  // its dialog
  };
  h.keys.onTake = [&] {
    for (const std::string& mark : marks) {
      const bool seen =
          std::any_of(shown.begin(), shown.end(), [&](const Shown& s) { return s.mark == mark; });
      if (!seen && h.shows(mark)) shown.push_back({mark, h.renderer.image()});
    }
  };
  using scan::kF10;
  h.keys.pressExtended(scan::kF5);
  h.keys.press(0x1B);
  h.keys.pressExtended(scan::kF4);
  h.keys.press('y');
  h.keys.press(0x0D);
  h.keys.pressExtended(scan::kF6);
  h.keys.press(0x0D);
  h.keys.press(0x1B);
  h.keys.press(0x1B);
  h.keys.pressExtended(kF10);
  h.keys.press('y');
  MenuFunctions functions;
  addFeatureScreens(functions, h.world.state);
  mainMenu(h.frame, functions);
  EXPECT_EQ(shown.size(), marks.size()) << h.screenText();
  return shown;
}

std::string consoleRow(HANDLE buffer, int row) {
  CHAR_INFO cells[kScreenColumns];
  SMALL_RECT region{0, static_cast<SHORT>(row), kScreenColumns - 1, static_cast<SHORT>(row)};
  EXPECT_TRUE(ReadConsoleOutputW(buffer, cells, COORD{kScreenColumns, 1}, COORD{0, 0}, &region));
  std::wstring text;
  for (const CHAR_INFO& cell : cells) {
    if (!(cell.Attributes & COMMON_LVB_TRAILING_BYTE)) text.push_back(cell.Char.UnicodeChar);
  }
  return utf8FromWide(text);
}

std::vector<WORD> consoleAttributes(HANDLE buffer, int row) {
  CHAR_INFO cells[kScreenColumns];
  SMALL_RECT region{0, static_cast<SHORT>(row), kScreenColumns - 1, static_cast<SHORT>(row)};
  ReadConsoleOutputW(buffer, cells, COORD{kScreenColumns, 1}, COORD{0, 0}, &region);
  std::vector<WORD> attributes;
  for (const CHAR_INFO& cell : cells) attributes.push_back(cell.Attributes);
  return attributes;
}

TEST(ScreensOnTheConsole, EachScreenReadsBackAsTheEngineComposedIt) {
  KVR7_RUN_IN_CONSOLE();
  const std::vector<Shown> screens = walkThroughTheScreens();
  ASSERT_FALSE(screens.empty());
  RealClock clock;
  ConsoleOptions options;
  options.wideCells = WideCellForm::Marked;
  ConsoleRenderer console(clock, options);
  console.present(screens.front().image);
  ASSERT_TRUE(console.open()) << console.error();
  for (const Shown& shown : screens) {
    SCOPED_TRACE(shown.mark);
    console.present(shown.image);
    std::string all;
    for (int r = 0; r < kScreenRows; ++r) {
      const std::string row = consoleRow(console.screenBuffer(), r);
      EXPECT_EQ(row, shown.image.utf8Row(r)) << "row " << r;
      all += row + "\n";
      const std::vector<WORD> attributes = consoleAttributes(console.screenBuffer(), r);
      for (int c = 0; c < kScreenColumns; ++c) {
        const ScreenCell& cell = shown.image.at(r, c);
        WORD expected = consoleAttribute(cellLook(cell, true));
        if (cell.kind == CellKind::Lead) expected |= COMMON_LVB_LEADING_BYTE;
        if (cell.kind == CellKind::Trail) expected |= COMMON_LVB_TRAILING_BYTE;
        EXPECT_EQ(attributes[static_cast<std::size_t>(c)], expected) << r << "," << c;
      }
    }
    EXPECT_NE(all.find(shown.mark), std::string::npos) << all;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(console.screenBuffer(), &info);
    CONSOLE_CURSOR_INFO cursor{};
    GetConsoleCursorInfo(console.screenBuffer(), &cursor);
    EXPECT_EQ(cursor.bVisible != 0, shown.image.cursor.visible);
    if (shown.image.cursor.visible) {
      EXPECT_EQ(info.dwCursorPosition.X, shown.image.cursor.column);
      EXPECT_EQ(info.dwCursorPosition.Y, shown.image.cursor.row);
    }
  }
  console.close();
}

}  // namespace
}  // namespace kvr7
