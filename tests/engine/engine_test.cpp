/*
 * Drives an installed engine through its interrupt and its far entries, then compares return
 * values, text read back and the picture on a headless screen. Tests on the bare fixture install
 * the engine themselves, because they vary the environment, the vector or the keyboard; the Engine
 * fixture starts with drawing already open. One test works on the text grid directly, without an
 * engine. Window numbers are positions in the stack and count from 1, so the order in which a test
 * opens and closes windows decides the numbers it expects. A refused call returns 0xFFFF.
 */
#include <gtest/gtest.h>

#include "engine/text_grid.h"
#include "engine_fixture.h"

namespace kvr7::test {
namespace {

using EngineInstall = EngineFixture;

TEST_F(EngineInstall, WeInstallsAtTheVectorWithSignatureAndRemovalRestoresIt) {
  struct Case {
    std::vector<std::string> environment;
    std::uint8_t vector;
  };
  // Two upper-case hexadecimal digits count and the rest is ignored, so A0xyz gives 0xA0. One
  // digit leaves the default 0xF4, an unusable value does not stop a later one from being found,
  // and the name must match in full.
  const Case cases[] = {
      {{}, 0xF4},
      {{"WENGIN=1F"}, 0x1F},
      {{"WENGIN=1f", "WENGIN=60"}, 0x60},  // lower-case digits are skipped
      {{"WENGIN=7", "PATH=/bin"}, 0xF4},
      {{"WENGINX=60", "WENGIN=A0xyz"}, 0xA0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.environment));
    env = FakeEnvironment(c.environment);
    InterruptVectorTable fresh;
    // An empty table, so whatever an earlier round left behind cannot satisfy the checks.
    vectors = fresh;
    install();
    EXPECT_EQ(resident->interruptNumber(), c.vector);
    EXPECT_TRUE(signatureAt(c.vector));
    EXPECT_EQ(interpreter.run("we"), 1) << "a second install is refused";
    // 0x1F, the one odd vector, takes the slash form and the even ones the dash form, so both
    // spellings get a turn.
    EXPECT_EQ(interpreter.run(c.vector % 2 ? "we /d" : "we -d"), 0);
    EXPECT_FALSE(signatureAt(c.vector));
    // The table was empty before the install, so the restored vector has no handler.
    EXPECT_FALSE(static_cast<bool>(vectors.get(c.vector).handler));
    EXPECT_EQ(interpreter.run("we /D"), 1) << "nothing left to remove";
  }
}

TEST_F(EngineInstall, RemovalIsRefusedWhileTheVectorIsTakenOverAndUnknownOptionsAreRefused) {
  install();
  // A bad option must change nothing; the engine stays installed.
  EXPECT_EQ(interpreter.run("we -x"), 1);
  EXPECT_TRUE(resident->installed());
  const InterruptVector ours = vectors.get(0xF4);
  // Stands for another resident hooked in later. Putting the old vector back now would cut that
  // handler off, so removal has to be refused until ours is in place again.
  vectors.set(0xF4, {FarPtr{0x10, 0x2000}, [](Registers&) {}});
  EXPECT_EQ(interpreter.run("we -d"), 1);
  EXPECT_TRUE(resident->installed());
  EXPECT_NE(messages.text().find("taken over"), std::string::npos);
  vectors.set(0xF4, ours);
  EXPECT_EQ(interpreter.run("we -d"), 0);
}

TEST_F(EngineInstall, RemovingAnOpenEngineGivesTheTerminalBackAndStaleEntriesDoNothing) {
  install();
  open();
  ASSERT_EQ(openWindow(0, 1, 1, 3, 10), 1);
  EXPECT_TRUE(renderer.isOpen());
  // Kept from before the removal, as a client may hold it; the call through it further down must
  // still return normally.
  const FarPtr setCursor = entry(4);
  ASSERT_EQ(interpreter.run("we -d"), 0);
  EXPECT_FALSE(renderer.isOpen());
  const std::vector<std::uint16_t> args{1, 0, 0};
  EXPECT_EQ(memory.callFar(setCursor, args), 0);
  // Output goes to the normal stream again once the engine is gone.
  console.write("after");
  EXPECT_EQ(normal.text(), "after");
}

// Starts a test with drawing open and no window. The base SetUp() has to come first because open()
// passes the address of the entry table it maps.
class Engine : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    install();
    open();
  }
};

TEST_F(Engine, CallsBeforeOpeningAndOnMissingWindowsAreRefused) {
  ASSERT_EQ(call(0x0001), 0);
  EXPECT_EQ(openWindow(0, 1, 1, 3, 10), 0xFFFF) << "closed for drawing";
  // No window exists yet after opening again, so window 1 is refused at first.
  open();
  EXPECT_EQ(putText(1, 0, 0, "x"), 0xFFFF);
  ASSERT_EQ(openWindow(0, 1, 1, 3, 10), 1);
  // Three rows are numbered 0 to 2.
  EXPECT_EQ(putText(1, 3, 0, "x"), 0xFFFF) << "row outside the window";
  EXPECT_EQ(putText(2, 0, 0, "x"), 0xFFFF);
  EXPECT_EQ(simple(0x0003, 2), 0xFFFF);
  EXPECT_EQ(openWindow(0, 1, 1, 0, 10), 0xFFFF);
  EXPECT_EQ(simple(0x7777, 1), 0xFFFF);
  EXPECT_EQ(call(0x0403, {}), 0xFFFF) << "no table to write into";
}

TEST_F(Engine, EntriesAreHandedOutAndTheScreenStartsEmpty) {
  // Six entries of four bytes fill the 24-byte table, so n must stay below 6.
  for (int n = 0; n < 6; ++n) EXPECT_FALSE(entry(n).isNull()) << n;
  for (int r = 0; r < 25; ++r) EXPECT_EQ(screenRow(r), "") << r;
  EXPECT_TRUE(renderer.isOpen());
}

TEST_F(Engine, WindowShowsFrameTitleAndTextAndGetTextReadsTheRowBack) {
  // With left and top at 1 the frame falls on screen row 0 and column 0, and text cell (0, 0) on
  // screen cell (1, 1).
  EXPECT_EQ(openWindow(0, 1, 1, 11, 46, sjis(" メニュ－ ")), 1);
  EXPECT_EQ(putText(1, 0, 0, " F1    デバイスの選択"), 0);
  EXPECT_EQ(
      screenRow(0), "┌ メニュ－ " + std::string() + [] {
        std::string s;
        // The title takes 10 of the 46 columns: two blanks and four characters of two columns
        // each. The other 36 are frame.
        for (int i = 0; i < 46 - 10; ++i) s += "─";
        return s;
      }() + "┐");
  EXPECT_EQ(screenText(1, 0, 22), "│ F1    デバイスの選択");
  // A box-drawing character is three bytes in UTF-8.
  EXPECT_EQ(screenRow(12).substr(0, 3), "└");
  const std::string row = getText(1, 0);
  ASSERT_EQ(row.size(), 46u) << "the whole row, blanks included";
  // Seven single-byte characters and seven of two bytes make 21, so 25 blanks follow.
  EXPECT_EQ(row, sjis(" F1    デバイスの選択") + std::string(46 - 21, ' '));
  EXPECT_EQ(getTextRange(1, 0, 1, 2), "F1");
  EXPECT_EQ(renderer.attribute(1, 2), 0xE1);
  const auto info = resident->engine()->window(1);
  ASSERT_TRUE(info.has_value());
  // Comes from bit 0x100 of the default colour word.
  EXPECT_EQ(info->textAttribute, 1);
}

TEST_F(Engine, KindTwelveIsDrawnWithADoubleFrame) {
  ASSERT_EQ(openWindow(0, 1, 1, 2, 5), 1);
  ASSERT_EQ(openWindow(12, 20, 1, 2, 5), 2);
  EXPECT_EQ(renderer.row(0).substr(0, 3), "┌");
  const std::string doubleRow = renderer.row(0);
  // Five columns plus two corners; the first window's frame is on the same screen row.
  EXPECT_NE(doubleRow.find("╔═════╗"), std::string::npos) << doubleRow;
  EXPECT_NE(renderer.row(3).find("╚═════╝"), std::string::npos);
  EXPECT_NE(renderer.row(1).find("║     ║"), std::string::npos);
}

TEST_F(Engine, ClosingAWindowShowsWhatLayBelowAndRenumbersTheOnesAbove) {
  // Left and top at 0 put those two frame sides off the screen; the bottom side is at row 22 and
  // the right one at column 79.
  ASSERT_EQ(openWindow(0, 0, 0, 22, 79), 1);
  ASSERT_EQ(putText(1, 5, 10, "base window text"), 0);
  const std::vector<std::string> before = renderer.rows();
  // Covers columns 7 to 28 with its frame, and so the whole base text at columns 10 to 25.
  ASSERT_EQ(openWindow(0, 8, 3, 5, 20), 2);
  ASSERT_EQ(putText(2, 2, 0, "box"), 0);
  ASSERT_EQ(openWindow(12, 30, 10, 3, 20, "LIST"), 3);
  EXPECT_NE(renderer.rows(), before);
  EXPECT_EQ(screenText(5, 8, 3), "box");

  ASSERT_EQ(simple(0x0003, 2), 0) << "a window in the middle of the stack";
  EXPECT_EQ(resident->engine()->windowCount(), 2);
  EXPECT_EQ(resident->engine()->window(2)->title, "LIST");
  // The list moved down to number 2, so the same call now closes it.
  ASSERT_EQ(simple(0x0003, 2), 0);
  EXPECT_EQ(renderer.rows(), before);
  EXPECT_EQ(getText(1, 5).substr(10, 16), "base window text");
}

TEST_F(Engine, FullWidthCharactersAreNeverSplit) {
  ASSERT_EQ(openWindow(0, 10, 5, 3, 5), 1);
  // A pair that would cross the right edge leaves a blank in the last column.
  ASSERT_EQ(putText(1, 0, 0, "ABCD漢"), 0);
  EXPECT_EQ(getText(1, 0), "ABCD ");
  // Started one column earlier, the pair fills columns 3 and 4 and fits.
  ASSERT_EQ(putText(1, 0, 3, "漢"), 0);
  EXPECT_EQ(getText(1, 0), "ABC" + sjis("漢"));
  // Overwriting one half blanks the other.
  ASSERT_EQ(putText(1, 1, 0, "漢字"), 0);
  ASSERT_EQ(putText(1, 1, 1, "x"), 0);
  // x lands on the trail of 漢 in column 1, so column 0 turns blank; 字 in columns 2 and 3 is
  // untouched.
  EXPECT_EQ(getText(1, 1), " x" + sjis("字") + " ");
  // Now the lead in column 2 goes, and column 3 turns blank with it.
  ASSERT_EQ(putText(1, 1, 2, "y"), 0);
  EXPECT_EQ(getText(1, 1), " xy  ");
  // A range that cuts a pair reads the cut half as a blank.
  ASSERT_EQ(putText(1, 2, 0, "a漢字"), 0);
  EXPECT_EQ(getTextRange(1, 2, 0, 1), "a ");
  // Column 2 is the trail of 漢 and column 3 the lead of 字, both without their partner.
  EXPECT_EQ(getTextRange(1, 2, 2, 3), "  ");
  // A window above that covers one half shows neither half of the one below.
  // Its frame column 12 covers the trail of 漢 at 11..12.
  ASSERT_EQ(openWindow(0, 13, 5, 3, 3), 2);
  // Window row 2 is screen row 7, and the a stands at column 10.
  EXPECT_EQ(screenText(7, 10, 1), "a");
  EXPECT_EQ(renderer.cell(7, 11).kind, CellKind::Blank);
  // At the screen's right edge.
  ASSERT_EQ(openWindow(0, 78, 20, 1, 2), 3);
  ASSERT_EQ(putText(3, 0, 0, "漢"), 0);
  EXPECT_EQ(screenText(20, 78, 2), "漢");
  ASSERT_EQ(simple(0x0003, 3), 0);
  // One column further right the window still holds the pair, but its second half would fall on
  // screen column 80.
  ASSERT_EQ(openWindow(0, 79, 20, 1, 2), 3);
  ASSERT_EQ(putText(3, 0, 0, "漢"), 0);
  EXPECT_EQ(renderer.cell(20, 79).kind, CellKind::Blank);
}

// A full-width character that starts in a window's last column leaves a blank there and writes
// nothing into the next row, whether it comes as text or through the character entry.
TEST_F(Engine, AFullWidthCharacterCutAtTheRightEdgeStaysInItsRow) {
  ASSERT_EQ(openWindow(0, 10, 5, 2, 5), 1);
  const std::string kanji = sjis("漢");
  for (const bool throughEntry : {false, true}) {
    SCOPED_TRACE(throughEntry ? "character entry" : "put text");
    for (int r = 0; r < 2; ++r) ASSERT_EQ(putText(1, r, 0, "ABCDE"), 0);
    if (throughEntry) {
      // Puts the window's cursor on the last column of row 0.
      ASSERT_EQ(callEntry(4, {1, 0, 4}), 0);
      // The entry takes one byte per call. The cast matters: as a signed char, a CP932 lead byte
      // would widen to a word with 0xFF in its upper half.
      ASSERT_EQ(callEntry(0, {1, static_cast<std::uint8_t>(kanji[0]), 0xE5}), 0);
      ASSERT_EQ(callEntry(0, {1, static_cast<std::uint8_t>(kanji[1]), 0xE5}), 0);
      const auto info = resident->engine()->window(1);
      ASSERT_TRUE(info.has_value());
      // The cursor moves past the edge to the start of the next row, though only a blank was
      // written.
      EXPECT_EQ(info->cursorRow, 1);
      EXPECT_EQ(info->cursorColumn, 0);
    } else {
      ASSERT_EQ(putText(1, 0, 4, "漢", 0xE5), 0);
    }
    EXPECT_EQ(getText(1, 0), "ABCD ");
    EXPECT_EQ(getText(1, 1), "ABCDE");
    // Window row 1 is screen row 6; the sixth column is the right frame.
    EXPECT_EQ(screenText(6, 10, 6), "ABCDE│");
  }
}

// The same in the grid itself, on every row up to the last one, where a second half would lie
// beyond the grid: the last column holds a blank, never half a character.
TEST(TextGrid, AFullWidthCharacterInTheLastColumnIsABlankThere) {
  const std::string kanji = sjis("漢");
  const auto lead = static_cast<std::uint8_t>(kanji[0]);
  const auto trail = static_cast<std::uint8_t>(kanji[1]);
  for (const bool oneCharacter : {false, true}) {
    SCOPED_TRACE(oneCharacter ? "putCharacter" : "put");
    TextGrid grid(3, 4);
    // Known letters in the rows show up a half that spills over.
    for (int r = 0; r < grid.rows(); ++r) grid.put(r, 0, "wxyz", 0xE1);
    for (int r = 0; r < grid.rows(); ++r) {
      SCOPED_TRACE(r);
      if (oneCharacter) {
        grid.putCharacter(r, 3, lead, trail, 0xE5);
      } else {
        // The returned column stops at the grid's width of 4 instead of going on to 5.
        EXPECT_EQ(grid.put(r, 3, kanji, 0xE5), 4);
      }
      EXPECT_EQ(grid.at(r, 3).kind, CellKind::Single);
      EXPECT_EQ(grid.text(r, 0, 3), "wxy ");
      // The last row has no successor to compare.
      if (r + 1 < grid.rows()) {
        EXPECT_EQ(grid.text(r + 1, 0, 3), "wxyz");
      }
    }
  }
}

TEST_F(Engine, AttributesAreKeptPerCellAndRecolouringWorksByReadingBack) {
  ASSERT_EQ(openWindow(0, 1, 1, 5, 30), 1);
  struct Case {
    int row;
    std::uint8_t attr;
  };
  const Case cases[] = {{0, 0xE1}, {1, 0xE5}, {2, 0x01}, {3, 0xC5}, {4, 0x45}};
  for (const Case& c : cases) ASSERT_EQ(putText(1, c.row, 2, "ON", c.attr), 0);
  for (const Case& c : cases) {
    // Text column 2 is screen column 3 because the window starts at column 1.
    EXPECT_EQ(renderer.attribute(1 + c.row, 3), c.attr);
    EXPECT_EQ(renderer.attribute(1 + c.row, 4), c.attr);
    EXPECT_EQ(renderer.cell(1 + c.row, 5).kind, CellKind::Blank);
  }
  const std::string word = getTextRange(1, 4, 2, 3);
  // Filled by hand instead of through putText(), which would convert the CP932 text a second time.
  Args a;
  a.w[1] = 1;
  a.w[2] = 4;
  a.w[3] = 2;
  a.w[4] = 0xE5;
  a.b = word;
  ASSERT_EQ(call(0x010B, a), 0);
  EXPECT_EQ(renderer.attribute(5, 3), 0xE5);
  EXPECT_EQ(screenRow(5), "│  ON                          │");
}

TEST_F(Engine, TextEndsAtALineEndAndIsClippedAtTheRightEdge) {
  ASSERT_EQ(openWindow(0, 1, 1, 2, 8), 1);
  ASSERT_EQ(putText(1, 0, 0, "line\n"), 0);
  // Screen column 5 is text column 4, where the line end would have been drawn.
  EXPECT_EQ(renderer.cell(1, 5).kind, CellKind::Blank);
  ASSERT_EQ(putText(1, 1, 4, "overflow"), 0);
  // Four of the eight columns are left from column 4 on, so "over" stays and "flow" is dropped.
  EXPECT_EQ(getText(1, 1), "    over");
  EXPECT_EQ(screenText(2, 0, 10), "│    over│");
}

TEST_F(Engine, ScrollMovesTheTextAndFreesARow) {
  ASSERT_EQ(openWindow(0, 1, 1, 3, 4), 1);
  for (int r = 0; r < 3; ++r)
    ASSERT_EQ(putText(1, r, 0, std::string(1, static_cast<char>('a' + r))), 0);
  // Upwards: a leaves at the top and the last row becomes blank.
  ASSERT_EQ(simple(0x0118, 1, 0, 1), 0);
  EXPECT_EQ(getText(1, 0), "b   ");
  EXPECT_EQ(getText(1, 1), "c   ");
  EXPECT_EQ(getText(1, 2), "    ");
  // Downwards again; a was lost, so row 0 is blank and not restored.
  ASSERT_EQ(simple(0x0119, 1, 0, 1), 0);
  EXPECT_EQ(getText(1, 0), "    ");
  EXPECT_EQ(getText(1, 1), "b   ");
  EXPECT_EQ(getText(1, 2), "c   ");
  EXPECT_EQ(screenRow(3), "│c   │");
  ASSERT_EQ(simple(0x011A, 1), 0);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(getText(1, r), "    ");
}

TEST_F(Engine, CursorEntriesAndCharacterAtCursor) {
  ASSERT_EQ(openWindow(0, 5, 3, 4, 10), 1);
  ASSERT_EQ(openWindow(0, 40, 3, 4, 10), 2);
  EXPECT_FALSE(renderer.cursor().visible);
  // Sets the window's own cursor. It shows only after the next call, at row 3 + 2 and column 5 +
  // 3.
  ASSERT_EQ(callEntry(4, {1, 2, 3}), 0);
  ASSERT_EQ(simple(0x011C, 1), 0);
  EXPECT_EQ(renderer.cursor(), (ScreenCursor{true, 5, 8}));
  ASSERT_EQ(callEntry(4, {1, 2, 6}), 0);
  EXPECT_EQ(renderer.cursor(), (ScreenCursor{true, 5, 11})) << "moves with the window's cursor";
  const std::string kanji = sjis("字");
  ASSERT_EQ(callEntry(0, {1, 'Z', 0xE5}), 0);
  ASSERT_EQ(callEntry(0, {1, static_cast<std::uint8_t>(kanji[0]), 0xE1}), 0);
  ASSERT_EQ(callEntry(0, {1, static_cast<std::uint8_t>(kanji[1]), 0xE1}), 0);
  EXPECT_EQ(getText(1, 2), "      Z" + kanji + " ");
  // Z moved the window's cursor from column 6 to 7 and the pair moved it to 9, hence screen column
  // 5 + 9 = 14.
  EXPECT_EQ(renderer.cursor(), (ScreenCursor{true, 5, 14}));
  EXPECT_EQ(renderer.attribute(5, 11), 0xE5);
  ASSERT_EQ(callEntry(5, {}), 0);
  EXPECT_FALSE(renderer.cursor().visible);
}

TEST_F(Engine, FlagWordShowsTheKeyWindow) {
  ASSERT_EQ(openWindow(0, 5, 3, 4, 10), 1);
  ASSERT_EQ(openWindow(0, 40, 3, 4, 10), 2);
  // Entry 1 does not return the flags. It writes the far address of the window's flag word into
  // variable, and that address is then followed to the word itself.
  auto flags = [&](int window) -> std::uint16_t {
    EXPECT_EQ(callEntry(1, {static_cast<std::uint16_t>(window), variableAddress.offset,
                            variableAddress.segment}),
              0);
    const FarPtr p{static_cast<std::uint16_t>(variable[0] | (variable[1] << 8)),
                   static_cast<std::uint16_t>(variable[2] | (variable[3] << 8))};
    const std::uint8_t* word = memory.resolve(p, 2);
    EXPECT_NE(word, nullptr);
    // A lambda with a result cannot use ASSERT, so the null case is caught here.
    return word == nullptr ? 0 : static_cast<std::uint16_t>(word[0] | (word[1] << 8));
  };
  EXPECT_EQ(flags(2) & 0x0004, 0);
  ASSERT_EQ(callEntry(2, {2}), 0);
  EXPECT_EQ(flags(2) & 0x0004, 0x0004);
  EXPECT_EQ(flags(1) & 0x0004, 0);
  ASSERT_EQ(callEntry(2, {1}), 0);
  // There is one key window at a time: naming 1 takes the bit from 2.
  EXPECT_EQ(flags(2) & 0x0004, 0);
  EXPECT_EQ(callEntry(1, {9, variableAddress.offset, variableAddress.segment}), 0xFFFF);

  // The key window closes: no window takes its place as the key window, not even one opened
  // in its stead at the same place of the stack (and, as like as not, at the same address).
  for (int round = 0; round < 4; ++round) {
    ASSERT_EQ(callEntry(2, {2}), 0);
    ASSERT_EQ(flags(2) & 0x0004, 0x0004);
    ASSERT_EQ(simple(0x0003, 2), 0);
    ASSERT_EQ(openWindow(0, 40, 3, 4, 10), 2);
    EXPECT_EQ(flags(2) & 0x0004, 0) << "round " << round;
    EXPECT_EQ(flags(1) & 0x0004, 0) << "round " << round;
  }
}

TEST_F(Engine, KeysAreTranslatedIntoTheEngineCodes) {
  struct Case {
    std::vector<int> pc;  // codes as the keyboard delivers them
    std::uint16_t engine;
  };
  // An extended key arrives as 0 followed by its scan code. One without an engine code is dropped
  // together with that 0, and the same call goes on to the next key, so PgUp then k gives k.
  const Case cases[] = {
      {{0x0D}, 0x0D},      {{0x1B}, 0x1B},      {{0x08}, 0x08},        {{0x04}, 0x04},
      {{0x07}, 0x07},      {{0x13}, 0x13},      {{'?'}, 0x3F},         {{'7'}, '7'},
      {{0x20}, 0x20},      {{0, 0x48}, 0x7F81}, {{0, 0x50}, 0x7F82},   {{0, 0x4B}, 0x7F83},
      {{0, 0x4D}, 0x7F84}, {{0, 0x53}, 0x7F88}, {{0, 0x3B}, 0x7FA1},   {{0, 0x3F}, 0x7FA5},
      {{0, 0x44}, 0x7FAA}, {{0, 0x54}, 0xF81F}, {{0, 0x49, 'k'}, 'k'},  // PgUp has no code
      {{0x82}, 0x82},
  };
  for (const Case& c : cases) {
    for (const int code : c.pc) renderer.press(code);
    // A third word of 2 asks without waiting; a 0 there, as in the clock test below, waits for a
    // key.
    EXPECT_EQ(callEntry(3, {0, 0, 2}), c.engine) << ::testing::PrintToString(c.pc);
    EXPECT_EQ(renderer.keysLeft(), 0u);
  }
  EXPECT_EQ(callEntry(3, {0, 0, 2}), 0) << "no key waiting";
  renderer.pressExtended(0x51);  // PgDn only: dropped, nothing to return
  EXPECT_EQ(callEntry(3, {0, 0, 2}), 0);
}

TEST_F(EngineInstall, WaitingForAKeyPassesThroughTheClock) {
  // The engine is built by hand instead of with install(), so that it reads from the scripted
  // keyboard.
  ScriptedKeyboard keys(clock);
  resident = std::make_unique<ResidentEngine>(
      EngineServices{vectors, memory, keys, clock, renderer, &console, env, messages});
  registerEngineCommands(interpreter, *resident);
  ASSERT_EQ(interpreter.run("we"), 0);
  open();
  // The key comes due at 40000 microseconds of virtual time. The first call finds nothing; the
  // second has to let the clock run on until it is there.
  keys.pressExtended(0x4B, 40000);
  EXPECT_EQ(callEntry(3, {0, 0, 2}), 0);
  EXPECT_EQ(callEntry(3, {0, 0, 0}), 0x7F83);
  EXPECT_GE(clock.nowUs(), 40000u);
}

TEST_F(Engine, KeyLabelLineIsAWindowOfItsOwn) {
  ASSERT_EQ(openWindow(0, 2, 2, 18, 76), 1);
  const std::uint16_t handle = simple(0x0300, 23);
  ASSERT_EQ(handle, 2) << "takes the next window number";
  const char* texts[10] = {"ｱﾄﾞﾚｽ ", "ｻ-ﾁ   ", "ﾌｨﾙ   ", "ﾑ-ﾌﾞ  ", "ﾘﾊﾞ-ｽ ",
                           "ｸﾘｱ   ", "16->10", "10->16", "      ", "      "};
  for (int i = 0; i < 10; ++i) {
    const std::string t = sjis(texts[i]);
    // Six bytes go into an eight-byte slot, so zeros are left to end the text.
    std::copy(t.begin(), t.end(), labelTexts.begin() + 8 * i);
    std::uint8_t* e = labels.data() + 10 * i;
    const auto offset = static_cast<std::uint16_t>(labelTextAddress.offset + 8 * i);
    // A ten-byte record begins with the far address of its text, offset first.
    e[0] = static_cast<std::uint8_t>(offset & 0xFF);
    e[1] = static_cast<std::uint8_t>(offset >> 8);
    e[2] = static_cast<std::uint8_t>(labelTextAddress.segment & 0xFF);
    e[3] = static_cast<std::uint8_t>(labelTextAddress.segment >> 8);
    e[4] = i < 8 ? 5 : 1;
    e[6] = 6;
  }
  Args a;
  a.w[1] = handle;
  a.labelsB = true;
  ASSERT_EQ(call(0x0301, a), 0);
  EXPECT_EQ(screenRow(23), "") << "hidden until shown";
  ASSERT_EQ(simple(0x0004, handle), 0);
  // A field is eight columns: the digit, six for the text and a blank. The tenth key is shown as
  // 0.
  EXPECT_EQ(screenRow(23),
            "1ｱﾄﾞﾚｽ  2ｻ-ﾁ    3ﾌｨﾙ    4ﾑ-ﾌﾞ   5ﾘﾊﾞ-ｽ  6ｸﾘｱ    716->10 810->16 9       0");
  EXPECT_EQ(renderer.attribute(23, 1), 0xE5);
  EXPECT_EQ(putText(handle, 0, 0, "x"), 0xFFFF) << "not a text window";
  // Closed from the top down, since closing 1 first would renumber this window.
  ASSERT_EQ(simple(0x0003, 2), 0);
  ASSERT_EQ(simple(0x0003, 1), 0);
  EXPECT_EQ(screenRow(23), "");
  EXPECT_EQ(resident->engine()->windowCount(), 0);
}

TEST_F(Engine, ConsoleOutputAppearsOnTheEngineScreenWhileOpen) {
  // This window and its bottom frame end at row 22, leaving the last two rows to the console.
  ASSERT_EQ(openWindow(0, 0, 0, 22, 79), 1);
  console.write(sjis("Ｋａｖｒｉｎ－７   Ver  1.05"));
  EXPECT_EQ(screenRow(24), "Ｋａｖｒｉｎ－７   Ver  1.05");
  EXPECT_EQ(normal.text(), "");
  console.write("\r\nnext");
  EXPECT_EQ(screenRow(23), "Ｋａｖｒｉｎ－７   Ver  1.05") << "the console scrolls";
  EXPECT_EQ(screenRow(24), "next");
  const std::string lead = sjis("字");
  // A lone lead byte must be held until the next write brings its trail.
  console.write(lead.substr(0, 1));
  console.write(lead.substr(1));
  EXPECT_EQ(screenRow(24), "next字") << "a character split between two writes";
  ASSERT_EQ(call(0x0001), 0);
  EXPECT_FALSE(renderer.isOpen());
  console.write("plain");
  EXPECT_EQ(normal.text(), "plain");
  open();
  EXPECT_EQ(screenRow(24), "") << "opened again with an empty screen";
  EXPECT_EQ(resident->engine()->windowCount(), 0);
  // Numbering starts at 1 again.
  ASSERT_EQ(openWindow(0, 0, 0, 22, 79), 1);
}

}  // namespace
}  // namespace kvr7::test
