// KVR7.DEV sections and the device selection screen.
#include "features/device_list.h"

#include <gtest/gtest.h>

#include "feature_harness.h"
#include "tests/support/file_contents.h"

namespace kvr7 {
namespace {

using testing::FeatureHarness;

// Writes KVR7.DEV into the current directory and loads the list for a maker and size row.
std::vector<std::string> listed(FeatureHarness& h, const std::string& dev, std::size_t maker,
                                std::size_t size) {
  // The order matters: loadDeviceList is given only the maker, so the size and width have to be in
  // the state before it runs, and the file has to be in place before that.
  h.dir.write("KVR7.DEV", dev);
  setSizeFilter(h.state, h.frame.device, size);
  loadDeviceList(h.frame, h.state, maker);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < deviceCount(h.state.deviceList); ++i) {
    names.push_back(h.state.deviceList.slots[i].name);
  }
  return names;
}

// These are row numbers in the maker and size tables, not capacities. k64KB and k64KW have the
// same capacity and differ only in width, which is why the first two cases below need both.
constexpr std::size_t kAmd = 0, kTi = 7, kToshiba = 8, k64KB = 4, k64KW = 8, k4KB = 0;

TEST(DeviceListFile, SectionRules) {
  struct Case {
    const char* name;
    std::string dev;
    std::size_t maker, size;
    std::vector<std::string> expected;
  };
  // Two cases differ only in how a section ends. After a "#" the reader goes on looking, so a
  // later :4B header adds TWO; without the "#" the :8B header ends the reading and TWO is never
  // reached. In the zero byte case the explicit length carries text past the zero into the string;
  // a plain literal would stop there and test only the end of the file.
  const Case cases[] = {
      {"64 byte-wide reads only a header with B",
       ":64W\nA,WORD,EP,01\n#\n:64KB\nA,BYTE,EP,02\n#\n",
       kAmd,
       k64KB,
       {"BYTE"}},
      {"64 word-wide reads only a header with W",
       ":64KB\nA,BYTE,EP,02\n#\n:64W\nA,WORD,EP,01\n#\n",
       kAmd,
       k64KW,
       {"WORD"}},
      {"T is not TI", ":4B\nT,TOSH,EP,01\nTI,TEXAS,EP,02\n#\n", kToshiba, k4KB, {"TOSH"}},
      {"TI is not T", ":4B\nT,TOSH,EP,01\nTI,TEXAS,EP,02\n#\n", kTi, k4KB, {"TEXAS"}},
      {"maker code in lower case", ":4B\na,LOWER,EP,01\n#\n", kAmd, k4KB, {"LOWER"}},
      {"# ends a section, a second header appends",
       ":4B\nA,ONE,EP,01\n#\nA,OUTSIDE,EP,02\n:8B\nA,EIGHT,EP,03\n#\n:4B\nA,TWO,EP,04\n#\n",
       kAmd,
       k4KB,
       {"ONE", "TWO"}},
      {"another header ends the reading",
       ":4B\nA,ONE,EP,01\n:8B\nA,EIGHT,EP,03\n:4B\nA,TWO,EP,04\n",
       kAmd,
       k4KB,
       {"ONE"}},
      {"end of file ends the list", ":4B\nA,ONE,EP,01\nA,TWO,EP,02", kAmd, k4KB, {"ONE", "TWO"}},
      {"a zero byte ends the reading",
       std::string(":4B\nA,ONE,EP,01\n\0A,TWO,EP,02\n", 27),
       kAmd,
       k4KB,
       {"ONE"}},
      {"CR LF lines", ":4B\r\nA,ONE,EP,01\r\n#\r\n", kAmd, k4KB, {"ONE"}},
  };
  for (const Case& c : cases) {
    // A new harness for each case keeps the list, the filter and the KVR7.DEV of one case from
    // reaching the next.
    FeatureHarness h;
    EXPECT_EQ(listed(h, c.dev, c.maker, c.size), c.expected) << c.name;
  }
}

TEST(DeviceListFile, FieldsAndOverlongEntriesStayInTheirSlots) {
  FeatureHarness h;
  // Both entries are hexadecimal 1F in different case. The second has a name and a type too long
  // for a slot: the name is cut to 11 characters and the type to 2, and the code after them must
  // still be read correctly.
  std::string dev = ":4B\nA,27C32,EP,1f\nA,LONGNAME123456,EEPROMX,1F\n";
  // With the two entries above this makes 22, and the list must stop at kDeviceRows. D0 lands in
  // slot 2, so D10 is expected in slot 12.
  for (int i = 0; i < 20; ++i) dev += "A,D" + std::to_string(i) + ",FE,2A\n";
  const auto names = listed(h, dev + "#\n", kAmd, k4KB);
  ASSERT_EQ(names.size(), kDeviceRows);
  const DeviceList& list = h.state.deviceList;
  EXPECT_EQ(list.slots[0].code, 0x1F);
  EXPECT_EQ(list.slots[0].type, "EP");
  EXPECT_EQ(list.slots[1].name, "LONGNAME123");
  EXPECT_EQ(list.slots[1].type, "EE");
  EXPECT_EQ(list.slots[1].code, 0x1F);
  EXPECT_EQ(list.slots[12].name, "D10");
  // The last slot stays empty even when the file offers more devices than there are rows.
  EXPECT_TRUE(list.slots[kDeviceSlots - 1].name.empty());
}

TEST(DeviceListFile, MissingFileSaysSoAndLeavesTheListEmpty) {
  FeatureHarness h;
  // A leftover entry shows that a failed load also clears the list; without it a count of 0 would
  // prove nothing.
  h.state.deviceList.slots[0].name = "OLD";
  setSizeFilter(h.state, h.frame.device, k4KB);
  loadDeviceList(h.frame, h.state, kAmd);
  EXPECT_EQ(deviceCount(h.state.deviceList), 0u);
  // The console holds Shift-JIS bytes, so the expected message is converted before the search.
  EXPECT_NE(h.con.text().find(sjis("KVR7.DEVが、見つかりません")), std::string::npos);
}

TEST(DeviceListTables, SizeRowsAndDefaultRange) {
  EXPECT_EQ(sizeRowOf(256, 1), 10u);
  EXPECT_EQ(sizeRowOf(64, 0), 4u);
  EXPECT_EQ(sizeRowOf(64, 1), 8u);
  // A size that is not in the table gives row 0, which is also the valid 4KB row, so the result
  // alone does not tell a caller that the size was unknown.
  EXPECT_EQ(sizeRowOf(512, 1), 0u);
  EXPECT_EQ(sizeRowOf(3, 0), 0u);
  FeatureState state;
  SelectedDevice device;
  // Row 10 is 256K words. The range counts words, not bytes: 256 * 1024 - 1 = 0x3FFFF.
  setSizeFilter(state, device, 10);
  EXPECT_EQ(device.wordDevice, 1);
  device.startAddress = 5;
  setDefaultRange(state, device);
  EXPECT_EQ(device.startAddress, 0u);
  EXPECT_EQ(device.endAddress, 0x3FFFFu);
  EXPECT_EQ(device.lastAddress, 0x3FFFFu);
  state.sizeFilter.capacityK = 3;  // outside the table: only the start is reset
  device.startAddress = 7;
  // The end address still holds 0x3FFFF from the call before, which shows that an unknown capacity
  // leaves it as it was.
  setDefaultRange(state, device);
  EXPECT_EQ(device.startAddress, 0u);
  EXPECT_EQ(device.endAddress, 0x3FFFFu);
  for (std::size_t row = 0; row < kMakerRows; ++row) EXPECT_EQ(makerRow(row).display.size(), 11u);
}

// The installed catalogue lists every device under its maker, section by section.
TEST(DeviceListFile, InstalledCatalogueLoads) {
  FeatureHarness h;
  h.dir.write("KVR7.DEV", support::readFile(std::string(KVR7_SOURCE_DIR) + "/data/KVR7.DEV"));
  setSizeFilter(h.state, h.frame.device, 3);  // 32KB
  loadDeviceList(h.frame, h.state, kAmd);
  EXPECT_GT(deviceCount(h.state.deviceList), 0u);
}

// The screen: keys through the three columns, commit and ESC.
struct SelectionScreen : ::testing::Test {
  FeatureHarness h;
  void SetUp() override {
    // The tests below depend on this layout: maker A has two devices at 4KB, none at 8KB and one
    // at 256KW. Another A line in the 8B section would break the empty column test.
    h.dir.write(
        "KVR7.DEV",
        ":4B\nA,A4ONE,EP,01\nA,A4TWO,EP,02\n#\n:8B\nF,F8,EE,07\n#\n:256W\nA,27C4096,EP,30\n#\n");
  }
  void run() { deviceSelectionScreen(h.frame, h.state); }
};

TEST_F(SelectionScreen, EnterWithoutMovingCommitsRowZeroAndAnnouncesIt) {
  h.keys.press(testing::kEnter);  // maker -> size
  h.keys.press(testing::kEnter);  // size -> device
  h.keys.press(testing::kEnter);  // commit
  run();
  const SelectedDevice& d = h.frame.device;
  EXPECT_EQ(d.selected, 1);
  EXPECT_EQ(d.deviceName, "A4ONE");
  EXPECT_EQ(d.deviceCode, 0x01);
  // In Shift-JIS this name takes 1 + 3 * 2 + 4 = 11 bytes, the width that the table test demands
  // of every maker row.
  EXPECT_EQ(d.makerName, sjis(" ＡＭＤ    "));
  // 4KB gives 4 * 1024 - 1 = 0xFFF.
  EXPECT_EQ(d.endAddress, 0xFFFu);
  ASSERT_FALSE(h.line.linesStarting("TS1,").empty());
  EXPECT_EQ(h.line.linesStarting("TS1,").back(), "TS1," + sjis(" ＡＭＤ    ") + ",A4ONE");
  EXPECT_EQ(h.screen.windowCount, 3);
  EXPECT_EQ(h.screen.currentWindow, 2);  // the main menu again
}

// KVR7.DEV is looked for once as the screen opens, not at every key (a search that walks a full
// directory each time): a catalogue that turns up earlier in the search order while the screen
// is open is not read; the one found at the start is read again at every move.
TEST(SelectionScreenSearch, KVR7DEVIsLookedForOnceAsTheScreenOpens) {
  FeatureHarness h;
  h.dir.write("data/KVR7.DEV", ":4B\nA,A4ONE,EP,01\n#\n");
  h.onKey = [&h] { h.dir.write("KVR7.DEV", ":4B\nA,NEWCOMER,EP,09\n#\n"); };
  h.keys.pressExtended(scan::kDown);  // maker 1: the list is loaded again
  h.keys.pressExtended(scan::kUp);    // maker 0 again
  h.keys.press(testing::kEnter);      // maker -> size
  h.keys.press(testing::kEnter);      // size -> device: loaded again
  h.keys.press(testing::kEnter);      // commit: loaded again
  deviceSelectionScreen(h.frame, h.state);
  EXPECT_EQ(h.frame.device.deviceName, "A4ONE");
  // The next visit looks again and finds the newer file first.
  h.onKey = nullptr;
  h.keys.press(testing::kEnter);
  h.keys.press(testing::kEnter);
  h.keys.press(testing::kEnter);
  deviceSelectionScreen(h.frame, h.state);
  EXPECT_EQ(h.frame.device.deviceName, "NEWCOMER");
}

TEST_F(SelectionScreen, StartsOnTheStoredDeviceRowAndWrapsInTheDeviceColumn) {
  h.frame.device.sizeK = 4;
  // There are two devices in the column. From row 1, Down wraps to 0 and Up wraps back to 1,
  // giving A4TWO. Had the cursor started on row 0, the same keys would end on A4ONE.
  h.frame.device.deviceIndex = 1;
  h.keys.pressExtended(scan::kRight);
  h.keys.pressExtended(scan::kRight);  // device column, on row 1
  h.keys.pressExtended(scan::kDown);   // wraps to row 0
  h.keys.pressExtended(scan::kUp);     // wraps to row 1
  h.keys.press(testing::kEnter);
  run();
  EXPECT_EQ(h.frame.device.deviceName, "A4TWO");
  EXPECT_EQ(h.frame.device.deviceIndex, 1);
}

TEST_F(SelectionScreen, WordDeviceCommitSetsTheWholeRange) {
  h.keys.pressExtended(scan::kRight);
  // Up on the first size row wraps to the last one, so one key reaches the word-wide section.
  h.keys.pressExtended(scan::kUp);  // size row 0 -> 10 (256KW)
  h.keys.press(testing::kEnter);
  h.keys.press(testing::kEnter);
  run();
  const SelectedDevice& d = h.frame.device;
  EXPECT_EQ(d.sizeK, 256);
  EXPECT_EQ(d.wordDevice, 1);
  EXPECT_EQ(d.startAddress, 0u);
  EXPECT_EQ(d.endAddress, 0x3FFFFu);
  EXPECT_EQ(d.lastAddress, 0x3FFFFu);
  EXPECT_EQ(d.deviceName, "27C4096");
}

TEST_F(SelectionScreen, EmptyDeviceColumnSendsTheCursorBackAndEscKeepsTheChoice) {
  h.frame.device.makerIndex = 0;
  h.frame.device.sizeK = 4;
  h.keys.pressExtended(scan::kRight);
  h.keys.pressExtended(scan::kDown);   // 8KB: nothing of this maker
  h.keys.pressExtended(scan::kRight);  // device column is empty: back to makers
  h.keys.pressExtended(scan::kDown);   // so this moves the maker
  h.keys.press(testing::kEsc);
  run();
  // Browsing changes the filter at once and ESC does not restore it, while the chosen device is
  // written only on commit. Code that needs the size of the chosen device must therefore read it
  // from the device, not from the filter.
  EXPECT_EQ(h.state.sizeFilter.capacityK, 8);
  EXPECT_EQ(h.frame.device.makerIndex, 0);  // unchanged by ESC
  EXPECT_EQ(h.frame.device.sizeK, 4);
  EXPECT_EQ(h.frame.device.selected, 0);
  EXPECT_EQ(h.screen.windowCount, 3);
  EXPECT_TRUE(h.line.linesStarting("TS").empty());
}

TEST_F(SelectionScreen, RefusedDeviceKeepsTheRangeAndTheOldSelectedFlag) {
  // The programmer answers the device command with an error code instead of accepting it.
  h.line.answers["TS"] = "21\n";
  h.frame.device.endAddress = 0x1234;
  h.keys.press(testing::kEnter);
  h.keys.press(testing::kEnter);
  h.keys.press(testing::kEnter);
  h.keys.press('x');  // the result box
  run();
  EXPECT_EQ(h.frame.device.selected, 0);
  // The name is already the new one although the programmer refused it; only the range and the
  // selected flag wait for success. The flag, not the name, tells whether a device is in use.
  EXPECT_EQ(h.frame.device.deviceName, "A4ONE");
  EXPECT_EQ(h.frame.device.endAddress, 0x1234u);
  // The result box took exactly the one key meant for it.
  EXPECT_EQ(h.keys.left(), 0u);
}

}  // namespace
}  // namespace kvr7
