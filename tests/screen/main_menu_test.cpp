// The main screen and its menu on the real engine.
#include "screen/main_menu.h"

#include <gtest/gtest.h>

#include "frame_harness.h"
#include "screen/message_boxes.h"

namespace kvr7 {
namespace {

using testing::FrameHarness;

constexpr int kEsc = 0x1B, kEnter = 0x0D;
// These are the second bytes of extended keys, sent after a 0. Read as plain characters the same
// values are letters and signs: 0x3B is ';', 0x50 is 'P', and F7, at 0x41, is 'A'. The cases below
// rely on the menu treating both forms alike.
constexpr std::uint8_t kF1 = 0x3B, kF5 = 0x3F, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44, kUp = 0x48,
                       kDown = 0x50;

// Runs the menu with stub screens that only record their index, so a test can compare which
// entries were chosen and in what order. Derived fixtures pass extra environment entries through
// the constructor, because the harness sets up its environment while it is being built.
struct MenuFixture : ::testing::Test {
  explicit MenuFixture(std::vector<std::string> env = {}) : h(std::move(env)) {}
  FrameHarness h;
  MenuFunctions functions;
  std::vector<int> called;

  void SetUp() override {
    // The eight stubs stand behind F1 to F8, so index i belongs to key F(i + 1). F9 and F10 have
    // no function here.
    for (int i = 0; i < 8; ++i) {
      functions.screens[static_cast<std::size_t>(i)] = [this, i](Frame&) {
        called.push_back(i);
        return 0;
      };
    }
    // The engine and screen must be open before a window can be, and the title screen is drawn
    // over the window opened here.
    h.openScreen();
    h.openLink();
    openWindow(h.screen, "", 0, 0, 22, 79, kColourWord);
    drawTitleScreen(h.frame);
  }
  // Every key script has to end with a confirmed quit; otherwise the menu goes on waiting and the
  // keyboard ends the test with an exception.
  void quit() {
    h.keys.pressExtended(kF10);
    h.keys.press('y');
  }
  // The menu row of entry i on the screen: the menu's text area starts at row 1, column 1.
  std::uint8_t barAttribute(int entry) const { return h.renderer.attribute(1 + entry, 1); }
};

TEST_F(MenuFixture, TitleScreenShowsMenuHelpLinesAndStatus) {
  // One window comes from SetUp and two from the title screen.
  EXPECT_EQ(h.screen.windowCount, 3);
  EXPECT_EQ(h.screen.currentWindow, 3);
  for (const char* text : {"メニュ－", " F1    デバイスの選択", " F10   終了", "?      ヘルプ",
                           "ESC    １つ前の画面に戻る", "ステ－タス", "ROMﾊﾞｰｼﾞｮﾝ"}) {
    EXPECT_TRUE(h.shows(text)) << text;
  }
  // The title is console output, shown on the engine's screen.
  EXPECT_TRUE(h.shows("Ｋａｖｒｉｎ－７   Ver  1.05"));
  // The length is counted in bytes, not in characters.
  for (const std::string& entry : mainMenuTexts().text) EXPECT_EQ(entry.size(), 43u);
  // The pointer table ends with a null one past the last entry.
  EXPECT_EQ(mainMenuTexts().table[kMenuEntries], nullptr);
}

TEST_F(MenuFixture, KeysChooseTheEntries) {
  struct Case {
    const char* name;
    std::function<void(testing::GuardedKeyboard&)> keys;
    std::vector<int> called;
  };
  const Case cases[] = {
      {"F1", [](auto& k) { k.pressExtended(kF1); }, {0}},
      {"A is F7", [](auto& k) { k.press('A'); }, {6}},
      {"; is F1", [](auto& k) { k.press(';'); }, {0}},
      {"extended F5 is the editor", [](auto& k) { k.pressExtended(kF5); }, {4}},
      {"P moves like Down",
       [](auto& k) {
         // Three steps down from F1 reach F4, index 3. This also needs the bar to start on F1 at
         // each call of the menu, as the case before ended on F10.
         for (int i = 0; i < 3; ++i) k.press('P');
         k.press(kEnter);
       },
       {3}},
      {"Down from F10 wraps to F1",
       [](auto& k) {
         // Nine steps reach F10 and the tenth wraps round to F1.
         for (int i = 0; i < 10; ++i) k.pressExtended(kDown);
         k.press(kEnter);
       },
       {0}},
      {"keys typed ahead are dropped after a screen",
       [](auto& k) {
         k.pressExtended(kF1);
         // This key carries the same time as the F1 key, so it is already waiting when the screen
         // returns; if it were kept it would call index 6. The keys of quit() come at least a
         // second later and survive.
         k.alsoPress('A');
       },
       {0}},
      {"other keys do nothing", [](auto& k) { k.press('z'); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    called.clear();
    c.keys(h.keys);
    quit();
    mainMenu(h.frame, functions);
    EXPECT_EQ(called, c.called);
    // A key left over would be read by the next case.
    EXPECT_EQ(h.keys.left(), 0u);
    EXPECT_EQ(h.screen.windowCount, 3);
  }
}

TEST_F(MenuFixture, QuitNeedsAYes) {
  // Up on F1 goes to F10; N, Esc and Backspace leave the bar there and the menu running.
  h.keys.pressExtended(kUp);
  // The bar is on F10, so each Enter opens the question again after a refusal. Had the bar moved,
  // Enter would run a stub and the list of calls would not stay empty.
  h.keys.press(kEnter);
  h.keys.press('N');
  h.keys.press(kEnter);
  h.keys.press(kEsc);
  h.keys.pressExtended(kF10);
  h.keys.press(0x08);
  h.keys.press(kEnter);
  h.keys.press(kEnter);  // Enter answers yes
  mainMenu(h.frame, functions);
  EXPECT_EQ(h.keys.left(), 0u);
  EXPECT_TRUE(called.empty());
  EXPECT_TRUE(h.snapshotShows(" 終了します (Y/N)"));
}

TEST_F(MenuFixture, QuestionMarkShowsTheEntrysHelpTopic) {
  h.dir.write("KVR7.HLP", sjis("#2\n読込／書込の説明\n#9\n終了の説明\n#"));
  // Two steps down put the bar on F3, index 2, which is also the topic number looked up.
  h.keys.pressExtended(kDown);
  h.keys.pressExtended(kDown);
  h.keys.press('?');
  h.keys.press(kEsc);
  quit();
  mainMenu(h.frame, functions);
  EXPECT_TRUE(h.snapshotShows("読込／書込の説明"));
  EXPECT_FALSE(h.snapshotShows("終了の説明"));
  EXPECT_TRUE(called.empty());
}

TEST_F(MenuFixture, AfterALoadOfTheSettingsTheSetupIsSentAndShown) {
  // Returns 1 where the stubs of SetUp return 0, which here stands for settings that have been
  // loaded.
  functions.screens[7] = [](Frame& f) {
    f.device.selected = 1;
    f.device.deviceCode = 0x2A;
    f.device.deviceName = "29F040";
    f.device.makerName = " AMD";
    f.device.deviceType = "FE";
    f.buffer.bufferStart = 0x400;
    return 1;
  };
  h.keys.pressExtended(kF8);
  quit();
  mainMenu(h.frame, functions);
  // The whole list is compared, so the order counts and nothing else may be sent. The start 0x400
  // goes out as the bare hex digits 400, while the status window pads it to 00400.
  EXPECT_EQ(h.peer.lines, (std::vector<std::string>{"TS2A, AMD,29F040", "BS400", "TW0"}));
  EXPECT_TRUE(h.shows("29F040"));
  EXPECT_TRUE(h.shows("FLASH MEMORY"));
  EXPECT_TRUE(h.shows(" ｽﾀｰﾄｱﾄﾞﾚｽ    00400"));
}

TEST_F(MenuFixture, ScreenNotThereShowsABoxAndBytesFromTheProgrammerAreDropped) {
  functions.screens[1] = nullptr;
  functions.screens[0] = [this](Frame&) {
    // The bytes go straight into the peer's queue, as if sent unasked, and the PC is serviced at
    // once so that they arrive before the screen returns.
    for (const char c : std::string("00:GARBAGE\n")) h.peer.incoming.push_back(c);
    h.pc.serviceNow();
    return 0;
  };
  h.keys.pressExtended(kF1);
  h.keys.pressExtended(0x3C);
  h.keys.press(' ');
  quit();
  mainMenu(h.frame, functions);
  EXPECT_TRUE(h.snapshotShows("この機能は使用できません"));
  EXPECT_EQ(pendingBytes(h.link), 0);
  // The menu was left through F10, so the bar stands on index 9.
  EXPECT_EQ(barAttribute(9), attrCursor);
}

#ifdef _WIN32
constexpr const char* kShellThatEndsAtOnce = "COMSPEC=hostname.exe";
#else
// The program ends at once without reading anything, so the menu gets control back with no key
// spent on the shell.
constexpr const char* kShellThatEndsAtOnce = "COMSPEC=/bin/true";
#endif

struct ShellFixture : MenuFixture {
  ShellFixture() : MenuFixture({kShellThatEndsAtOnce}) {}
};

TEST_F(ShellFixture, DosShellRebuildsTheScreenWithTheBarOnF9) {
  int released = 0, retaken = 0;
  h.frame.terminal.releaseTerminal = [&] { ++released; };
  h.frame.terminal.retakeTerminal = [&] { ++retaken; };
  h.keys.pressExtended(kF9);
  h.keys.press('z');
  h.keys.press(kEnter);  // the bar is still on F9: the shell runs once more
  h.keys.press('y');
  quit();
  // Only the screens seen while the menu runs are to be counted.
  h.snapshots.clear();
  mainMenu(h.frame, functions);
  EXPECT_EQ(released, 2);
  EXPECT_EQ(retaken, 2);
  EXPECT_NE(h.stdoutCapture.text().find(sjis("EXITで戻ります") + "\n"), std::string::npos);
  // This text is what a shell that could not be started prints, so its absence shows that both
  // runs worked.
  EXPECT_EQ(h.stdoutCapture.text().find(sjis("メモリーが足りません。")), std::string::npos);
  EXPECT_EQ(h.screen.windowCount, 3);
  EXPECT_TRUE(h.shows(" F1    デバイスの選択"));
  EXPECT_TRUE(h.shows("ステ－タス"));
  ASSERT_GE(h.snapshots.size(), 3u);
  EXPECT_EQ(barAttribute(9), attrCursor);
}

struct NoShellFixture : MenuFixture {
  // Nothing can be started from this path, which brings out the failure message.
  NoShellFixture() : MenuFixture({"COMSPEC=/nonexistent/shell"}) {}
};

TEST_F(NoShellFixture, ShellThatCannotRunSaysSoAndTheScreenComesBack) {
  h.keys.pressExtended(kF9);
  quit();
  mainMenu(h.frame, functions);
  // The message goes to standard output, not into a box, so it is looked for as CP932 bytes in the
  // captured stream.
  EXPECT_NE(h.stdoutCapture.text().find(sjis("メモリーが足りません。") + "\n"), std::string::npos);
  EXPECT_EQ(h.screen.windowCount, 3);
  EXPECT_TRUE(h.shows(" F9    ＤＯＳコマンドの実行"));
}

}  // namespace
}  // namespace kvr7
