// The buffer editor over the simulated programmer's buffer RAM.
#include "features/buffer_editor.h"

#include <gtest/gtest.h>

#include "feature_harness.h"
#include "platform/dos/printer.h"

namespace kvr7 {
namespace {

using scan::kDown;
using scan::kPgDn;
using scan::kPgUp;
using scan::kRight;
using testing::FeatureHarness;
using testing::kEnter;
using testing::kEsc;

constexpr std::uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F, kF7 = 0x41,
                       kF8 = 0x42, kF9 = 0x43;

TEST(DumpLines, BytesAndCharacters) {
  std::uint8_t bytes[16] = {0x00, 0x41, 0x7F, 0x80, 0xA0, 0xDF, 0xE0, 0x20,
                            0x1F, 0xFF, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35};
  EXPECT_EQ(dumpLine(0x7FFF0, bytes),
            " 7FFF0  00 41 7F 80 A0 DF E0 20 1F FF 30 31 32 33 34 35  .A\x7F.\xA0\xDF. ..012345");
  EXPECT_EQ(printedLine(0x10, bytes),
            " 00010  00 41 7F 80 A0 DF E0 20 1F FF 30 31 32 33 34 35  .A\x7F.\xA0\xDF. ..012345\n");
  // Byte c of a row has its digits at columns 3c + 9 and 3c + 10 once written at column 1.
  const std::string line = " " + dumpLine(0, bytes);
  EXPECT_EQ(line.substr(3 * 9 + 9, 2), "FF");
  EXPECT_EQ(line[58 + 1], 'A');
}

struct Editor : ::testing::Test {
  FeatureHarness h;
  void SetUp() override { h.selectDevice(0x0D, "27C256", "EP", 32, 0, 0x7FFF); }
  void jump(const char* address) {
    h.keys.pressExtended(kF1);
    h.keys.type(address);
    h.keys.press(kEnter);
  }
  void down(int n) {
    for (int i = 0; i < n; ++i) h.keys.pressExtended(scan::kDown);
  }
  void run() {
    h.keys.press(kEsc);
    bufferEditor(h.frame, h.state);
    EXPECT_EQ(h.screen.windowCount, 3);
    EXPECT_EQ(h.keys.left(), 0u);
  }
  std::vector<std::string> reads() const { return h.line.linesStarting("SB"); }
};

TEST_F(Editor, DownStopsAtTheLastRowOfTheBuffer) {
  jump("7FFF0");                      // top 7FF00, cursor on row 15
  h.keys.pressExtended(scan::kPgUp);  // top 7FE00
  down(15);                           // top 7FEF0
  bool lastRowShown = false;
  h.onKey = [&] {
    if (h.keys.left() == 2) lastRowShown = h.shows(" 7FFF0 ");
  };
  down(2);  // the first reads 7FFF0, the second does nothing
  run();
  const auto sb = reads();
  ASSERT_GE(sb.size(), 3u);
  EXPECT_EQ(sb.back(), "SB7FFF0,7FFFF");
  EXPECT_EQ(std::count(sb.begin(), sb.end(), "SB7FFF0,7FFFF"), 1);
  EXPECT_TRUE(lastRowShown);
}

TEST_F(Editor, PageKeysStopAtTheEnds) {
  jump("7FEF0");                      // top 7FE00, row 15
  down(1);                            // top 7FE10
  h.keys.pressExtended(scan::kPgDn);  // 7FF00
  h.keys.pressExtended(scan::kPgDn);  // nothing
  jump("F0");                         // top 0, row 15
  down(8);                            // top 80
  h.keys.pressExtended(scan::kPgUp);  // 0
  h.keys.press(0x12);                 // Ctrl-R at 0: nothing
  run();
  const auto sb = reads();
  EXPECT_EQ(std::count(sb.begin(), sb.end(), "SB7FF00,7FFFF"), 1);
  ASSERT_FALSE(sb.empty());
  EXPECT_EQ(sb.back(), "SB0,FF");
  EXPECT_EQ(std::count(sb.begin(), sb.end(), "SB0,FF"), 3);  // start, jump to F0, PgUp
}

TEST_F(Editor, TypedDigitsGoToTheProgrammer) {
  h.ram()[0] = 0x3A;
  h.ram()[1] = 0x00;
  h.keys.press('7');
  h.keys.pressExtended(scan::kRight);  // 7 and the old A: 7A, then to byte 1
  h.keys.press('a');
  h.keys.press('B');          // a plain B is a digit
  h.keys.pressExtended(kF8);  // the extended F8 is the converter
  h.keys.press(kEsc);
  run();
  EXPECT_EQ(h.ram()[0], 0x7A);
  EXPECT_EQ(h.ram()[1], 0xAB);
  EXPECT_EQ(h.line.linesStarting("BE").size(), 2u);
  EXPECT_EQ(h.line.linesStarting("BE0,7A").size(), 1u);
  EXPECT_TRUE(h.everShowed("10→16進"));
}

TEST_F(Editor, ARefusedByteKeepsTheProgrammersValueOnScreen) {
  h.ram()[0] = 0x3A;
  h.line.answers["BE"] = "40\n";
  h.keys.press('1');
  h.keys.press('2');
  h.keys.press('x');  // the result box
  bool oldValueShown = false;
  h.onKey = [&] {
    if (h.keys.left() == 1) oldValueShown = h.shows(" 00000  3A ");
  };
  run();
  EXPECT_EQ(h.line.linesStarting("BE0,12").size(), 1u);
  EXPECT_EQ(h.ram()[0], 0x3A);
  EXPECT_TRUE(oldValueShown);
}

TEST_F(Editor, FillAfterScrollingReloadsTheScrolledPage) {
  down(18);  // three rows scrolled: top 30
  h.keys.pressExtended(kF3);
  h.keys.type("100");
  h.keys.press(kEnter);
  h.keys.type("50");  // below the start: the end is edited again
  h.keys.press(kEnter);
  h.keys.type("13F");
  h.keys.press(kEnter);
  h.keys.type("55");
  h.keys.press(kEnter);
  h.keys.press('y');
  h.keys.press('x');
  run();
  ASSERT_FALSE(h.line.linesStarting("BF").empty());
  EXPECT_EQ(h.line.linesStarting("BF").back(), "BF100,13F,55");
  ASSERT_FALSE(reads().empty());
  EXPECT_EQ(reads().back(), "SB30,12F");
  EXPECT_EQ(h.ram()[0x100], 0x55);
}

TEST_F(Editor, SearchStartsAfterTheCursorAndJumps) {
  h.ram()[0x1234] = 0xAA;
  down(1);  // address 10
  h.keys.pressExtended(kF2);
  h.keys.type("AA");
  h.keys.press(kEnter);
  run();
  ASSERT_FALSE(h.line.linesStarting("BR").empty());
  EXPECT_EQ(h.line.linesStarting("BR").back(), "BR11,7FFFF,AA");
  ASSERT_FALSE(reads().empty());
  EXPECT_EQ(reads().back(), "SB1200,12FF");
  EXPECT_EQ(h.state.searchByte, 0xAA);
}

TEST_F(Editor, AddressAboveTheBufferIsRefused) {
  h.keys.pressExtended(kF1);
  h.keys.type("80000");
  h.keys.press(kEnter);
  h.keys.press(kEsc);
  run();
  EXPECT_EQ(reads().size(), 1u);  // only the first page
}

TEST_F(Editor, ConvertersShowTheirResults) {
  bool hexShown = false, bigShown = true, decShown = false;
  h.onKey = [&] {
    // Counted from the end of the script: 20 keys with the closing ESC.
    if (h.keys.left() == 15) hexShown = h.shows("  ff →   255");
    if (h.keys.left() == 6) bigShown = h.shows("65536 →");
    if (h.keys.left() == 2) decShown = h.shows("  255 →   FF");
  };
  h.keys.pressExtended(kF7);
  h.keys.type("ff");
  h.keys.press(kEnter);
  h.keys.press(kEsc);
  h.keys.pressExtended(kF8);
  h.keys.type("65536");
  h.keys.press(kEnter);
  h.keys.type("255");
  h.keys.press(kEnter);
  h.keys.press(kEsc);
  run();
  EXPECT_TRUE(hexShown);
  EXPECT_FALSE(bigShown);
  EXPECT_TRUE(decShown);
}

TEST_F(Editor, ARowThatDoesNotComeChangesNothing) {
  jump("F0");  // row 15 of page 0 (5 keys)
  down(1);     // the line goes dead as this key is taken: the row read times out
  h.keys.pressAfter('x', 100'000'000);  // the result box, after the time-out
  bool unchanged = false;
  h.onKey = [&] {
    if (h.keys.left() == 4) h.line.silent = true;
    if (h.keys.left() == 1) unchanged = h.shows(" 000F0 ") && !h.shows(" 00100 ");
  };
  h.keys.pressAfter(kEsc, 100'000'000);  // after the waits of the box, which drop typed keys
  bufferEditor(h.frame, h.state);
  EXPECT_EQ(h.keys.left(), 0u);
  EXPECT_TRUE(h.everShowed("受信できません"));
  EXPECT_TRUE(unchanged);
}

// Right, Ctrl-D and Enter are one key to the editor.
TEST_F(Editor, RightWrapsToTheNextRowExceptOnTheLastPage) {
  struct Case {
    const char* jumpTo;  // a cell in column 15
    const char* written;
  };
  const Case cases[] = {
      {"F", "BE10,66"},         // to column 0 of the next row
      {"FF", "BE100,66"},       // row 15: one row scrolled
      {"7FF0F", "BE7FF0F,66"},  // last page: stays on column 15, on any row
      {"7FFFF", "BE7FFFF,66"},  // and on its last cell
  };
  struct Key {
    bool extended;
    int code;
  };
  constexpr int kCtrlD = 0x04;
  const Key rightKeys[] = {{true, scan::kRight}, {false, kCtrlD}, {false, kEnter}};
  for (const Key& key : rightKeys) {
    for (const Case& c : cases) {
      jump(c.jumpTo);
      if (key.extended) {
        h.keys.pressExtended(static_cast<std::uint8_t>(key.code));
      } else {
        h.keys.press(key.code);
      }
      h.keys.type("66");
    }
  }
  run();
  const auto written = h.line.linesStarting("BE");
  ASSERT_EQ(written.size(), std::size(rightKeys) * std::size(cases));
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(written[i], cases[i % std::size(cases)].written)
        << "key " << rightKeys[i / std::size(cases)].code;
  }
}

TEST_F(Editor, MoveTakesItsDestinationUnclampedAndReloadsThePage) {
  for (int i = 0; i < 16; ++i)
    h.ram()[0x10 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xC0 + i);
  bool titled = false;
  h.onKey = [&] { titled = titled || h.shows(" ﾑｰﾌﾞ "); };
  h.keys.pressExtended(kF4);
  h.keys.type("10");
  h.keys.pressExtended(scan::kDown);  // valid start: on to the end
  h.keys.type("5");
  h.keys.press(kEnter);  // below the start: the end again
  h.keys.type("1F");
  h.keys.pressExtended(scan::kUp);  // a valid end with Up: back to the start
  h.keys.press(kEnter);             // start kept, on to the end
  h.keys.press(kEnter);             // end kept, on to the destination
  h.keys.type("XY");
  h.keys.press(kEnter);  // not hexadecimal: the destination again
  h.keys.type("300");
  h.keys.press(kEnter);
  h.keys.press('n');  // declined: back to the start, nothing sent
  h.keys.press(kEnter);
  h.keys.press(kEnter);
  h.keys.press(kEnter);
  h.keys.press('y');
  h.keys.press('x');  // the result box
  run();
  EXPECT_TRUE(titled);
  ASSERT_EQ(h.line.linesStarting("BM").size(), 1u);
  EXPECT_EQ(h.line.linesStarting("BM").back(), "BM10,1F,300");
  EXPECT_EQ(h.ram()[0x300], 0xC0);
  EXPECT_EQ(h.ram()[0x30F], 0xCF);
  ASSERT_FALSE(reads().empty());
  EXPECT_EQ(reads().back(), "SB0,FF");  // the page again after the move
  EXPECT_EQ(reads().size(), 2u);
}

TEST_F(Editor, MoveDestinationAboveTheBufferIsSentAsTyped) {
  h.line.answers["BM"] = "00\n";
  h.keys.pressExtended(kF4);
  h.keys.type("0");
  h.keys.press(kEnter);
  h.keys.type("F");
  h.keys.press(kEnter);
  h.keys.type("FFFFF");
  h.keys.press(kEnter);
  h.keys.press('y');
  h.keys.press('x');
  run();
  ASSERT_EQ(h.line.linesStarting("BM").size(), 1u);
  EXPECT_EQ(h.line.linesStarting("BM").back(), "BM0,F,FFFFF");
}

TEST_F(Editor, ReverseEndTakesOnlyEnterOrUp) {
  for (int i = 0; i < 5; ++i)
    h.ram()[0x20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(1 + i);
  h.keys.pressExtended(kF5);  // the extended F5 is the reverse, a plain "?" the help
  h.keys.type("20");
  h.keys.press(kEnter);
  h.keys.type("23");
  h.keys.pressExtended(scan::kDown);  // Down edits the end again
  h.keys.type("24");
  h.keys.press(kEnter);
  h.keys.press('y');
  h.keys.press('x');
  run();
  ASSERT_EQ(h.line.linesStarting("BI").size(), 1u);
  EXPECT_EQ(h.line.linesStarting("BI").back(), "BI20,24");
  EXPECT_EQ(h.ram()[0x20], 0xFE);  // every byte of the range inverted
  EXPECT_EQ(h.ram()[0x24], 0xFA);
  EXPECT_EQ(h.ram()[0x25], 0xFF);  // past the end: untouched
  EXPECT_EQ(reads().size(), 2u);   // reloaded
}

TEST_F(Editor, F9PrintsTheShownPage) {
  testing::TempDirectory spool;
  FakeEnvironment env;
  env.set("KVR7_LPT1", (spool.path / "PRINTED.TXT").string());
  Printer printer(env);
  h.frame.printer = &printer;
  const char* digits = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) h.ram()[0x7FFF0 + static_cast<std::size_t>(i)] = digits[i];
  h.ram()[0x7FF00] = 0x81;  // shown as "."
  jump("7FF00");
  h.keys.pressExtended(kF9);
  run();
  const std::string printed = spool.read("PRINTED.TXT");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < printed.size();) {
    const std::size_t end = printed.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "every printed line ends with a line feed";
    lines.push_back(printed.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], "        00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  EXPECT_EQ(lines[1], "        -----------------------------------------------");
  EXPECT_EQ(lines[2], " 7FF00  81 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF  ................");
  EXPECT_EQ(lines[17], " 7FFF0  30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46  0123456789ABCDEF");
}

TEST_F(Editor, F9WithoutAPrinterPrintsNothingAndGoesOn) {
  h.keys.pressExtended(kF9);  // the harness printer has no target: off line
  h.keys.type("12");          // the editor still takes keys
  run();
  EXPECT_EQ(h.line.linesStarting("BE0,12").size(), 1u);
}

TEST_F(Editor, ClearAsksFirst) {
  h.keys.press('n');
  EXPECT_FALSE(bufferClear(h.frame));
  h.keys.press('y');
  h.keys.press('x');
  EXPECT_TRUE(bufferClear(h.frame));
  EXPECT_EQ(h.line.linesStarting("CL").size(), 1u);
}

}  // namespace
}  // namespace kvr7
