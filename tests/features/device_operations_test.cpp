// The device operations screen and its dialogs over the simulated programmer.
#include "features/device_operations.h"

#include <gtest/gtest.h>

#include "feature_harness.h"

namespace kvr7 {
namespace {

using scan::kDown;
using scan::kRight;
using scan::kUp;
using testing::FeatureHarness;
using testing::kEnter;
using testing::kEsc;

TEST(RangeFields, TypedValuesArePulledIntoRange) {
  struct Case {
    const char* text;
    bool isEnd;
    std::uint32_t previous, start, expected;
  };
  // An end value is held between the start and the last address: 9000 comes down to 7FFF, and 50
  // with start 100 goes up to 100. A start value is limited only by the end of the buffer, so
  // 80000 becomes 7FFFF. Text that is empty, not hexadecimal or six digits long leaves the
  // previous value, while leading blanks are skipped.
  const Case cases[] = {
      {"9000", true, 0x7FFF, 0, 0x7FFF}, {"50", true, 0x7FFF, 0x100, 0x100},
      {"XYZ", false, 0x20, 0, 0x20},     {"80000", false, 0, 0, 0x7FFFF},
      {"123456", false, 0x5, 0, 0x5},    {"", true, 0x1234, 0, 0x1234},
      {"  1F", false, 0, 0, 0x1F},       {"7FFF", true, 0, 0, 0x7FFF},
  };
  for (const Case& c : cases) {
    const std::uint32_t got = c.isEnd ? takeEndField(c.text, c.previous, c.start, 0x7FFF)
                                      : takeStartField(c.text, c.previous);
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

struct OperationsScreen : ::testing::Test {
  FeatureHarness h;
  void select(std::uint8_t code, const char* name, const char* type) {
    h.selectDevice(code, name, type, 32, 0, 0x7FFF);
  }
  // Queues keys and runs nothing: a test scripts the whole session first and then calls run(). The
  // row count holds only because the menu bar starts on row 0 each time the screen opens.
  void openEntry(int row) {
    for (int i = 0; i < row; ++i) h.keys.pressExtended(scan::kDown);
    h.keys.press(kEnter);
  }
  void run() { deviceOperationsScreen(h.frame); }
};

TEST_F(OperationsScreen, NoDeviceSaysSoAndOpensNothing) {
  // The message box waits for this key.
  h.keys.press('x');
  run();
  EXPECT_TRUE(h.everShowed("NOT DEVICE"));
  EXPECT_EQ(h.screen.windowCount, 3);
}

TEST_F(OperationsScreen, CompareShowsTheSumAndStaysOpenWithTheNewRange) {
  select(0x0D, "27C256", "EP");
  openEntry(4);                       // compare
  h.keys.type("100");                 // start
  h.keys.pressExtended(scan::kDown);  // -> end
  h.keys.type("50");                  // below the start: becomes the start
  h.keys.press(kEnter);
  h.keys.press('y');
  h.keys.press('x');  // result box
  bool stillOpen = false;
  h.onKey = [&] {
    // With only the two closing ESCs left, the result box has had its key, so the dialog itself
    // must be on screen again.
    if (h.keys.left() == 2) stillOpen = h.shows("ｽﾀ-ﾄｱﾄﾞﾚｽ >");
  };
  h.keys.press(kEsc);  // the dialog, back on the start field
  h.keys.press(kEsc);  // the menu
  run();
  // The end typed as 50 was raised to the start, so a single byte is compared. A successful
  // compare also stores this range in the device, as checked below.
  EXPECT_EQ(h.line.linesStarting("CP").back(), "CP100,100,0");
  EXPECT_TRUE(h.everShowed(" SUM = "));
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(h.frame.device.startAddress, 0x100u);
  EXPECT_EQ(h.frame.device.endAddress, 0x100u);
  EXPECT_TRUE(h.shows("00100"));  // the status window
  EXPECT_EQ(h.screen.windowCount, 3);
}

TEST_F(OperationsScreen, EndIsClampedAtTheLastAddressAndXyzKeepsTheStart) {
  select(0x0D, "27C256", "EP");
  h.frame.device.startAddress = 0x10;
  openEntry(2);  // read
  h.keys.type("XYZ");
  // Here Down leaves the start field even though XYZ was not taken, and the old start of 10 stays.
  // The erase dialog behaves differently and holds the cursor.
  h.keys.pressExtended(scan::kDown);
  h.keys.type("9000");
  h.keys.press(kEnter);
  h.keys.press('y');
  h.keys.press('x');
  h.keys.press(kEsc);
  h.keys.press(kEsc);
  run();
  EXPECT_EQ(h.line.linesStarting("RD").back(), "RD10,7FFF,0");
}

TEST_F(OperationsScreen, ModeIsKeptWhenTheWriteIsDeclinedAndWrapsAround) {
  select(0x0D, "27C256", "EP");
  openEntry(1);                        // write
  // Up on the first field wraps to the mode row at the bottom of the dialog.
  h.keys.pressExtended(scan::kUp);     // start -> mode row
  h.keys.pressExtended(scan::kRight);  // ODD
  h.keys.pressExtended(scan::kRight);  // EVEN
  h.keys.press(kEnter);
  h.keys.press('n');
  h.keys.press(kEsc);
  h.keys.press(kEsc);
  run();
  // The mode is stored as soon as it is changed, before the question is answered, so declining the
  // write does not undo it. ALL is 0, ODD 1 and EVEN 2.
  EXPECT_EQ(h.frame.device.mode, 2);
  EXPECT_EQ(h.frame.device.endAddress, 0x7FFFu);
  EXPECT_TRUE(h.line.linesStarting("WT").empty());

  // The bar starts on row 0 again: the write entry is one row down.
  openEntry(1);
  h.keys.pressExtended(scan::kUp);
  // Three steps make a full circle, so the result equals the starting mode. Had the reopened
  // dialog begun at ALL, it would end at ALL and the check for 2 would fail.
  for (int i = 0; i < 3; ++i) h.keys.pressExtended(scan::kRight);  // EVEN -> ALL -> ODD -> EVEN
  h.keys.press(kEnter);
  h.keys.press('n');
  h.keys.press(kEsc);
  h.keys.press(kEsc);
  run();
  EXPECT_EQ(h.frame.device.mode, 2);
}

TEST_F(OperationsScreen, EraseFollowsTheDeviceType) {
  struct Case {
    std::uint8_t code;
    const char* name;
    const char* type;
    std::string expectedLine;  // "" when nothing is sent
  };
  // The type alone decides: EP sends nothing, FE erases the whole device with a bare ER, and EE
  // asks for a range and sends it.
  const Case cases[] = {{0x0D, "27C256", "EP", ""},
                        {0x0F, "28F256", "FE", "ER"},
                        {0x0E, "28C256", "EE", "ER100,1FF"}};
  for (const Case& c : cases) {
    FeatureHarness fresh;
    fresh.selectDevice(c.code, c.name, c.type, 32, 0, 0x7FFF);
    for (int i = 0; i < 5; ++i) fresh.keys.pressExtended(scan::kDown);
    fresh.keys.press(kEnter);
    if (std::string(c.type) == "EE") {
      fresh.keys.type("100");
      fresh.keys.pressExtended(scan::kDown);
      fresh.keys.type("1FF");
      fresh.keys.press(kEnter);
    }
    // Only the types that send a command ask for confirmation and show a result. An extra key in
    // the EP case would be left over or go to the menu.
    if (!c.expectedLine.empty()) {
      fresh.keys.press('y');
      fresh.keys.press('x');
    }
    fresh.keys.press(kEsc);
    deviceOperationsScreen(fresh.frame);
    const auto sent = fresh.line.linesStarting("ER");
    if (c.expectedLine.empty()) {
      EXPECT_TRUE(sent.empty()) << c.type;
    } else {
      ASSERT_EQ(sent.size(), 1u) << c.type;
      EXPECT_EQ(sent[0], c.expectedLine);
    }
    // The range typed for an EE erase belongs to that one command: after erasing 100 to 1FF the
    // device still has its full range, unlike after a compare.
    EXPECT_EQ(fresh.frame.device.startAddress, 0u) << c.type;
    EXPECT_EQ(fresh.frame.device.endAddress, 0x7FFFu) << c.type;
    EXPECT_EQ(fresh.keys.left(), 0u) << c.type;
  }
}

TEST_F(OperationsScreen, InTheEraseDialogAnInvalidStartKeepsTheCursorThere) {
  select(0x0E, "28C256", "EE");
  openEntry(5);
  h.keys.type("XYZ");
  h.keys.pressExtended(scan::kDown);  // stays: XYZ is not taken
  // Because the cursor stayed, 20 becomes the start and the end keeps its 7FFF. Had Down moved on,
  // 20 would have been taken as the end.
  h.keys.type("20");                  // typed over the field
  h.keys.press(kEnter);
  h.keys.press('y');
  h.keys.press('x');
  h.keys.press(kEsc);
  run();
  EXPECT_EQ(h.line.linesStarting("ER").back(), "ER20,7FFF");
}

TEST_F(OperationsScreen, SettingsEntryChangesTheStatusWithoutTheProgrammer) {
  select(0x0D, "27C256", "EP");
  openEntry(6);
  h.keys.type("200");
  h.keys.pressExtended(scan::kDown);
  h.keys.type("3FF");
  h.keys.pressExtended(scan::kDown);  // mode row
  h.keys.pressExtended(scan::kRight);
  h.keys.press(kEnter);
  h.keys.press('y');
  h.keys.press('x');  // 設定を変更しました
  h.keys.press(kEsc);
  // Counted after the device is selected, so that only lines sent by the screen itself could
  // change the number.
  const std::size_t linesBefore = h.line.lines.size();
  run();
  EXPECT_EQ(h.line.lines.size(), linesBefore);
  EXPECT_TRUE(h.everShowed("設定を変更しました"));
  EXPECT_EQ(h.frame.device.startAddress, 0x200u);
  EXPECT_EQ(h.frame.device.endAddress, 0x3FFu);
  // One step to the right from ALL gives ODD.
  EXPECT_EQ(h.frame.device.mode, 1);
  EXPECT_TRUE(h.shows("003FF"));
}

TEST_F(OperationsScreen, BlankErrorIsShownAndTheRangeNotStored) {
  select(0x0D, "27C256", "EP");
  // A scripted answer in place of the simulator's: an error code, then the failing address 00012,
  // which the screen must show with an H after it.
  h.line.answers["BL"] = "10:00012,00\n";
  h.keys.press(kEnter);  // blank check
  h.keys.type("10");
  h.keys.press(kEnter);
  h.keys.press('y');
  h.keys.press('x');
  h.keys.press(kEsc);
  run();
  EXPECT_TRUE(h.everShowed("ブランクエラ－"));
  EXPECT_TRUE(h.everShowed("00012H"));
  // The typed start of 10 was used for the check but is not kept, because the range is stored only
  // when the operation succeeds.
  EXPECT_EQ(h.frame.device.startAddress, 0u);
}

}  // namespace
}  // namespace kvr7
