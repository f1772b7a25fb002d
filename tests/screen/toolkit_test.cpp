// The screen toolkit over the engine client: window numbering, texts, the dump shifts and the
// line editor's keys.
#include "screen/toolkit.h"

#include <gtest/gtest.h>

#include "platform/pc/pc.h"
#include "platform/terminal/keyboard.h"
#include "recording_engine.h"

namespace kvr7 {
namespace {

using testing::RecordingEngine;

// The order of members matters: the engine uses the vectors and memory of pc from its constructor
// until its destructor has unmapped its blocks, so it stays below pc.
struct ToolkitFixture : ::testing::Test {
  VirtualClock clock;
  NoKeyboard keyboard;
  Pc pc{clock, keyboard};
  FakeEnvironment env;
  RecordingEngine engine{pc.vectors(), pc.farMemory()};
  EngineClient client{pc.vectors(), pc.farMemory(), env};
  Screen screen{client};

  // The counts of 2 in the first test include this opening.
  void SetUp() override { screenOpen(screen); }
};

TEST_F(ToolkitFixture, WindowsAreNumberedByTheOrderOfOpening) {
  // A wrong count on purpose: opening the screen again has to restart the numbering from 0.
  screen.windowCount = 5;
  screenOpen(screen);
  EXPECT_EQ(screen.windowCount, 0);
  EXPECT_EQ(engine.count(0x0000), 2u);
  EXPECT_EQ(engine.count(0x0403), 2u);
  screen.currentWindow = 1;
  openWindow(screen, "", 0, 0, 22, 79, kColourWord);
  openWindow(screen, "A", 1, 1, 11, 46, kColourWord);
  openListWindow(screen, "B", 7, 10, 3, 22, kColourWord);
  EXPECT_EQ(screen.windowCount, 3);
  EXPECT_EQ(screen.currentWindow, 1);  // opening never changes it
  EXPECT_EQ(engine.last(0x0002).word[1], 12);
  // Closes the window numbered windowCount, here 3. Closing window 1 next takes the count from 2
  // to 1, though window 1 is not the top one.
  closeTopWindow(screen);
  EXPECT_EQ(engine.last(0x0003).word[1], 3);
  closeWindow(screen, 1);
  EXPECT_EQ(engine.last(0x0003).word[1], 1);
  EXPECT_EQ(screen.windowCount, 1);
}

TEST_F(ToolkitFixture, LinesGoToTheCurrentWindow) {
  screen.currentWindow = 4;
  const char* none[] = {nullptr};
  putLines(screen, none, 0);
  EXPECT_EQ(engine.count(0x010B), 0u);
  const char* two[] = {"one", "two", nullptr};
  putLines(screen, two, 2);
  // texts is keyed by window, row and column: putLines starts at row 0 in column 2, while putLine
  // uses column 1.
  EXPECT_EQ(engine.texts.at({4, 0, 2}).first, "one");
  EXPECT_EQ(engine.texts.at({4, 1, 2}).first, "two");
  putLine(screen, 6, "six");
  EXPECT_EQ(engine.texts.at({4, 6, 1}), (std::pair<std::string, std::uint8_t>{"six", attrNormal}));

  scrollWindow(screen, 1);
  scrollWindow(screen, -1);
  // Only 1 and -1 scroll; 2 reaches neither code, so both counts stay at 1.
  scrollWindow(screen, 2);
  EXPECT_EQ(engine.count(0x0118), 1u);
  EXPECT_EQ(engine.count(0x0119), 1u);
  EXPECT_EQ(engine.last(0x0118).word[1], 4);
  clearWindow(screen);
  EXPECT_EQ(engine.last(0x011A).word[1], 4);
}

TEST_F(ToolkitFixture, DumpShiftsMoveRowsWithoutOverwritingWhatIsStillToBeRead) {
  screen.currentWindow = 4;
  // The engine answers reads from rows but keeps writes in texts, so a wrong order would not spoil
  // any text here. The order of the recorded writes is what shows that no row is overwritten
  // before it is read.
  for (int r = 0; r <= 17; ++r) engine.rows[{4, r}] = "row" + std::to_string(r);
  shiftLinesDown(screen);
  // Bottom first: row 16 gets row 15, ..., row 2 gets row 1; row 1 is not written.
  std::vector<std::pair<int, std::string>> writes;
  for (const auto& c : engine.calls) {
    if (c.code == 0x010B) writes.push_back({c.word[2], c.textB});
  }
  ASSERT_EQ(writes.size(), 15u);
  EXPECT_EQ(writes.front(), (std::pair<int, std::string>{16, "row15"}));
  EXPECT_EQ(writes.back(), (std::pair<int, std::string>{2, "row1"}));
  engine.calls.clear();
  shiftLinesUp(screen);
  writes.clear();
  for (const auto& c : engine.calls) {
    if (c.code == 0x010B) writes.push_back({c.word[2], c.textB});
  }
  ASSERT_EQ(writes.size(), 15u);
  // Upwards the top goes first: row 1 gets row 2, and so on until row 15 gets row 16; row 16 is
  // not written.
  EXPECT_EQ(writes.front(), (std::pair<int, std::string>{1, "row2"}));
  EXPECT_EQ(writes.back(), (std::pair<int, std::string>{15, "row16"}));
}

// Key codes as entry 3 hands them out. The Ctrl codes are the low five bits of the letter: S is
// 0x53, and 0x53 & 0x1F is 0x13.
constexpr std::uint16_t kLeft = 0x7F83, kRight = 0x7F84, kDelete = 0x7F88, kUp = 0x7F81,
                        kDown = 0x7F82, kEnter = 0x0D, kEsc = 0x1B, kBs = 0x08, kF3 = 0x7FA3,
                        kHelpKey = 0xF81F, kCtrlS = 0x13, kCtrlD = 0x04, kCtrlG = 0x07;

struct EditCase {
  const char* name;
  std::string text;
  std::size_t maximum;
  // Has to end with the key that leaves the editor: a script that runs out makes the engine throw,
  // and a key left over fails the test.
  std::vector<std::uint16_t> keys;
  std::uint16_t returned;
  std::string stored;
};

TEST_F(ToolkitFixture, LineEditorKeys) {
  // The cursor starts behind the text: in 00000 one Left moves it from 5 to 4, where 1 overwrites
  // and gives 00001. A character as the very first key replaces the whole field, but a Left, Right
  // or Backspace before it, even one without effect, turns that off. An unknown code is typed by
  // its low byte: 0x1241 gives A.
  const EditCase cases[] = {
      {"first key replaces the field", "00000", 5, {'1', kEnter}, kEnter, "1"},
      {"Left then typing overwrites", "00000", 5, {kLeft, '1', kEnter}, kEnter, "00001"},
      {"Ctrl-S is Left", "00000", 5, {kCtrlS, kCtrlS, '7', kEnter}, kEnter, "00070"},
      {"Backspace removes before the cursor", "ABC", 10, {kBs, kEnter}, kEnter, "AB"},
      {"Backspace at 0 only marks edited", "AB", 5, {kLeft, kLeft, kBs, 'C', kEnter}, kEnter, "CB"},
      {"Right at the end does nothing", "AB", 5, {kRight, 'C', kEnter}, kEnter, "ABC"},
      {"Right at m does nothing, typing at m is ignored",
       "ABCDE",
       5,
       {kRight, 'F', kEnter},
       kEnter,
       "ABCDE"},
      {"the field never grows beyond m", "", 3, {'1', '2', '3', '4', kEnter}, kEnter, "123"},
      {"Ctrl-D is Right", "ABC", 5, {kLeft, kLeft, kCtrlD, 'X', kEnter}, kEnter, "ABX"},
      {"Delete removes at the cursor", "ABC", 5, {kLeft, kLeft, kDelete, kEnter}, kEnter, "AC"},
      {"Ctrl-G is Delete; nothing at the end",
       "ABC",
       5,
       {kCtrlG, kLeft, kCtrlG, kEnter},
       kEnter,
       "AB"},
      {"Esc keeps the old text", "OLD", 5, {'N', 'E', 'W', kEsc}, kEsc, "OLD"},
      {"? keeps the old text", "OLD", 5, {kLeft, '?'}, 0x3F, "OLD"},
      {"help key keeps the old text", "OLD", 5, {'X', kHelpKey}, kHelpKey, "OLD"},
      {"F3 keeps the old text", "OLD", 5, {kF3}, kF3, "OLD"},
      {"Up stores the field", "AB", 5, {kBs, kUp}, kUp, "A"},
      {"Down stores the field", "AB", 5, {'Z', kDown}, kDown, "Z"},
      {"a blank first stores an empty field", "ABC", 5, {' '}, 0x20, ""},
      {"Tab after editing stores the field", "ABC", 5, {kLeft, 'X', 0x09}, 0x09, "ABX"},
      {"low byte of an unknown code is typed", "", 5, {0x1200 | 0x41, kEnter}, kEnter, "A"},
      {"longer text is cut to m", "ABCDEFG", 4, {kEnter}, kEnter, "ABCD"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine.keys.assign(c.keys.begin(), c.keys.end());
    std::string text = c.text;
    screen.currentWindow = 4;
    EXPECT_EQ(editLine(screen, 10, 2, text, c.maximum), c.returned);
    EXPECT_EQ(text, c.stored);
    EXPECT_TRUE(engine.keys.empty());
  }
}

TEST_F(ToolkitFixture, LineEditorShowsTheFieldUnderEditAndWhereTheCursorIs) {
  screen.currentWindow = 4;
  engine.keys = {'1', kEnter};
  std::string text = "00000";
  editLine(screen, 10, 2, text, 5);
  // What was there before the first key is blanked, not left behind the new text.
  EXPECT_EQ(engine.texts.at({4, 2, 10}),
            (std::pair<std::string, std::uint8_t>{"1    ", attrField}));
  ASSERT_FALSE(engine.entryCalls.empty());
  // Keys are read through entry 3, so a last call to entry 4 means the cursor was placed once more
  // after Enter was read. The column is 10 + 1.
  const auto& cursor = engine.entryCalls.back();
  EXPECT_EQ(cursor.entry, 4);
  EXPECT_EQ(cursor.args, (std::vector<std::uint16_t>{4, 2, 11}));  // behind the typed digit
}

TEST_F(ToolkitFixture, MaximumAbove79IsTreatedAs79) {
  screen.currentWindow = 4;
  std::string text(100, 'A');
  engine.keys = {kRight, kEnter};
  editLine(screen, 0, 0, text, 100);
  EXPECT_EQ(text, std::string(79, 'A'));
  std::string typed;
  // 85 keys are 6 more than the field holds; the surplus is read from the script and ignored.
  engine.keys.assign(85, 'B');
  engine.keys.push_back(kEnter);
  editLine(screen, 0, 0, typed, 100);
  EXPECT_EQ(typed, std::string(79, 'B'));
}

}  // namespace
}  // namespace kvr7
