// KVR7.SET: reading, writing, the backup and the F8 menu.
#include "features/settings_file.h"

#include <gtest/gtest.h>

#include "feature_harness.h"
#include "screen/device_setup.h"

namespace kvr7 {
namespace {

using testing::FeatureHarness;

// Sets the frame by hand to a known device, buffer and directories, so that no device selection
// has to run first. Load and save directories differ in drive and path, so a mix-up of the two
// lines would show.
void fillRecords(FeatureHarness& h) {
  SelectedDevice& d = h.frame.device;
  d.selected = 1;
  d.makerName = sjis(" ＡＭＤ    ");
  d.deviceName = "27C4096";
  d.deviceType = "EP";
  d.deviceCode = 0x3A;
  d.makerIndex = 9;
  d.deviceIndex = 12;
  d.sizeK = 256;
  d.wordDevice = 1;
  d.startAddress = 0x100;
  d.endAddress = 0x3FFFF;
  d.lastAddress = 0x3FFFF;
  d.mode = 2;
  h.frame.buffer.bufferStart = 0x7FFFF;
  h.frame.buffer.bufferType = 1;
  h.frame.directories = {"C:", "\\WORK\\", "D:", "\\OUT\\SUB\\"};
}

// Calls readSettings directly, without the file search and message of loadSettings, so the result
// depends on the text alone. The three records are those of h.frame, where the callers look for
// the fields read.
int readText(FeatureHarness& h, const std::string& text) {
  h.dir.write("KVR7.SET", text);
  auto file = h.dos.open("KVR7.SET", FileMode::ReadText);
  return readSettings(*file, {h.frame.device, h.frame.buffer, h.frame.directories});
}

// The seven lines are the start mark, the device names with the code, the indexes and size, the
// addresses with the mode, the buffer start, then the load and the save directory. Codes and
// addresses are in hex, indexes and size in decimal: 0x3A becomes 3A, while 256 stays 256.
TEST(SettingsFile, WritesTheSevenLinesAndReadsEveryFieldBack) {
  FeatureHarness h;
  fillRecords(h);
  const SelectedDevice saved = h.frame.device;
  const BufferSettings buffer = h.frame.buffer;
  const DialogDirectories dirs = h.frame.directories;
  auto file = h.dos.open("KVR7.SET", FileMode::WriteText);
  ASSERT_TRUE(writeSettings(*file, h.frame.device, h.frame.buffer, h.frame.directories));
  // The names are stored as Shift-JIS bytes with their padding blanks, and text mode ends each
  // line with \r\n. The blanks must survive reading too, as the maker name is compared whole
  // below.
  EXPECT_EQ(h.dir.read("KVR7.SET"), ":START\r\n" + sjis(" ＡＭＤ    ") +
                                        ",27C4096,EP,3A\r\n9,12,256,1,1\r\n100,3FFFF,3FFFF,2\r\n"
                                        "7FFFF\r\nC:,\\WORK\\\r\nD:,\\OUT\\SUB\\\r\n");
  // The records are reset so that a match below comes from the file and not from values left in
  // the frame.
  h.frame.device = SelectedDevice{};
  h.frame.buffer = BufferSettings{};
  h.frame.directories = DialogDirectories{};
  EXPECT_EQ(loadSettings(h.frame), 1);
  const SelectedDevice& d = h.frame.device;
  EXPECT_EQ(d.selected, 1);
  EXPECT_EQ(d.makerName, saved.makerName);
  EXPECT_EQ(d.deviceName, saved.deviceName);
  EXPECT_EQ(d.deviceType, saved.deviceType);
  EXPECT_EQ(d.deviceCode, saved.deviceCode);
  EXPECT_EQ(d.makerIndex, saved.makerIndex);
  EXPECT_EQ(d.deviceIndex, saved.deviceIndex);
  EXPECT_EQ(d.sizeK, saved.sizeK);
  EXPECT_EQ(d.wordDevice, saved.wordDevice);
  EXPECT_EQ(d.startAddress, saved.startAddress);
  EXPECT_EQ(d.endAddress, saved.endAddress);
  EXPECT_EQ(d.lastAddress, saved.lastAddress);
  EXPECT_EQ(d.mode, saved.mode);
  EXPECT_EQ(h.frame.buffer.bufferStart, buffer.bufferStart);
  EXPECT_EQ(h.frame.buffer.bufferType, buffer.bufferType);
  EXPECT_EQ(h.frame.directories.loadDirectory, dirs.loadDirectory);
  EXPECT_EQ(h.frame.directories.saveDrive, dirs.saveDrive);
  EXPECT_EQ(h.frame.directories.saveDirectory, dirs.saveDirectory);
}

// Empty names (a programmer that reports its maker or device as "-") keep their places: the
// line is written as before (so files of earlier runs read the same way) and every field comes
// back, and the programmer gets the same setup after the load as before the save.
TEST(SettingsFile, EmptyNamesComeBackInTheirOwnFields) {
  struct Case {
    std::string maker, device, type;
    std::uint8_t code;
    std::string line2;
  };
  // With an empty maker the line starts with its comma. A reader that skipped empty fields would
  // take 28C64 as the maker and EE as the device. The code has no leading zero: 0x08 is written as
  // 8.
  const Case cases[] = {
      {"", "28C64", "EE", 0x08, ",28C64,EE,8"},
      {sjis(" ＡＭＤ    "), "", "EP", 0x1F, sjis(" ＡＭＤ    ") + ",,EP,1F"},
      {"", "", "", 0x00, ",,,0"},
  };
  for (const Case& c : cases) {
    FeatureHarness h;
    fillRecords(h);
    SelectedDevice& d = h.frame.device;
    d.makerName = c.maker;
    d.deviceName = c.device;
    d.deviceType = c.type;
    d.deviceCode = c.code;
    h.frame.directories.loadDrive = "";  // an empty drive does not take the directory's place
    // Cleared so that sentBefore holds the lines of this one setup and can be compared whole with
    // those sent after the load.
    h.line.lines.clear();
    sendDeviceSetup(h.link, d, h.frame.buffer);  // takes the last address the programmer gives
    const std::vector<std::string> sentBefore = h.line.lines;
    // The copy is taken after the setup because that call may change lastAddress. The expected
    // fourth line uses d.lastAddress for the same reason.
    const SelectedDevice saved = d;
    auto file = h.dos.open("KVR7.SET", FileMode::WriteText);
    ASSERT_TRUE(writeSettings(*file, d, h.frame.buffer, h.frame.directories));
    EXPECT_EQ(h.dir.read("KVR7.SET"), ":START\r\n" + c.line2 + "\r\n9,12,256,1,1\r\n100,3FFFF," +
                                          format("%lX", static_cast<unsigned long>(d.lastAddress)) +
                                          ",2\r\n7FFFF\r\n,\\WORK\\\r\nD:,\\OUT\\SUB\\\r\n");
    d = SelectedDevice{};
    // A type that is already set shows that an empty one in the file replaces it: in the third
    // case FE must become empty again.
    d.deviceType = "FE";
    h.frame.directories = {"Z:", "\\", "Z:", "\\"};
    EXPECT_EQ(loadSettings(h.frame), 1);
    EXPECT_EQ(d.makerName, saved.makerName) << c.line2;
    EXPECT_EQ(d.deviceName, saved.deviceName) << c.line2;
    EXPECT_EQ(d.deviceType, saved.deviceType) << c.line2;
    EXPECT_EQ(d.deviceCode, saved.deviceCode) << c.line2;
    EXPECT_EQ(d.makerIndex, saved.makerIndex) << c.line2;
    EXPECT_EQ(d.endAddress, saved.endAddress) << c.line2;
    EXPECT_EQ(d.lastAddress, saved.lastAddress) << c.line2;
    // Unlike an empty name, an empty drive leaves the present one alone, so Z: stays while the
    // directory beside it is still read.
    EXPECT_EQ(h.frame.directories.loadDrive, "Z:") << c.line2;
    EXPECT_EQ(h.frame.directories.loadDirectory, "\\WORK\\") << c.line2;
    h.line.lines.clear();
    sendDeviceSetup(h.link, d, h.frame.buffer);
    EXPECT_EQ(h.line.lines, sentBefore) << c.line2;
  }
}

// An unselected device is written as "-" in each of its three lines, and reading "-" must not
// clear the device chosen by then.
TEST(SettingsFile, WithoutDeviceTheDeviceStaysAndTheRestIsRead) {
  FeatureHarness h;
  auto file = h.dos.open("KVR7.SET", FileMode::WriteText);
  ASSERT_TRUE(writeSettings(*file, SelectedDevice{}, BufferSettings{0x1234, 0},
                            {"C:", "\\", "C:", "\\S\\"}));
  EXPECT_EQ(h.dir.read("KVR7.SET"), ":START\r\n-\r\n-\r\n-\r\n1234\r\nC:,\\\r\nC:,\\S\\\r\n");
  fillRecords(h);
  const SelectedDevice before = h.frame.device;
  EXPECT_EQ(loadSettings(h.frame), 1);
  EXPECT_EQ(h.frame.device.deviceName, before.deviceName);
  EXPECT_EQ(h.frame.device.endAddress, before.endAddress);
  EXPECT_EQ(h.frame.buffer.bufferStart, 0x1234u);
  EXPECT_EQ(h.frame.directories.saveDirectory, "\\S\\");
}

// The result is 1 once a line that is exactly :START is found, even if the file ends early, and 0
// otherwise, with nothing stored. Fields the file does not reach keep their values.
TEST(SettingsFile, StartLineRulesShortFilesAndOverlongFields) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    std::string deviceName;
    std::uint32_t bufferStart;
  };
  const std::string longName(300, 'N');
  // In the last case a name of 300 characters is cut, yet the lines after it must keep their
  // places: the buffer start still reads as 7.
  const Case cases[] = {
      {"comment before :START", "# saved\n:START\n-\n-\n-\n42\nC:,\\\nC:,\\\n", 1, "OLD", 0x42},
      {":START with more after it is no start", ":STARTX\n-\n-\n-\n42\n", 0, "OLD", 0},
      {"no :START at all", "-\n-\n-\n42\n", 0, "OLD", 0},
      {"ends after line 2", ":START\nM,SHORT,EP,01\n", 1, "SHORT", 0},
      {"fields longer than their targets",
       ":START\nMAKERNAMEISFARTOOLONG," + longName + ",EPROM,1F\n1,2,4,0,0\n0,FFF,FFF,0\n7\n", 1,
       "NNNNNNNNNNN", 7},
  };
  for (const Case& c : cases) {
    FeatureHarness h;
    h.frame.device.deviceName = "OLD";
    EXPECT_EQ(readText(h, c.text), c.result) << c.name;
    EXPECT_EQ(h.frame.device.deviceName, c.deviceName) << c.name;
    EXPECT_EQ(h.frame.buffer.bufferStart, c.bufferStart) << c.name;
    EXPECT_LE(h.frame.device.makerName.size(), kMakerNameLength) << c.name;
    EXPECT_LE(h.frame.device.deviceType.size(), kDeviceTypeLength) << c.name;
  }
}

// The extension is looked for after the last backslash. A cut at the first dot would turn
// C:\MY.DIR\KVR7.SET into C:\MY.BAK.
TEST(SettingsFile, BackupNameCutsTheFileNameOnly) {
  EXPECT_EQ(settingsBackupName("C:\\KVR7.SET"), "C:\\KVR7.BAK");
  EXPECT_EQ(settingsBackupName("C:\\MY.DIR\\KVR7.SET"), "C:\\MY.DIR\\KVR7.BAK");
  EXPECT_EQ(settingsBackupName("KVR7.SET"), "KVR7.BAK");
}

// The current directory has no KVR7.SET, so the search goes on to PATH and finds the one in TOOLS.
// Both the new file and the backup belong there, and no second copy may appear in the current
// directory.
TEST(SettingsFile, SavingFoundOnPathReplacesItThereWithTheBackupBeside) {
  FeatureHarness h(testing::instantSim(), {"PATH=C:\\TOOLS"});
#ifdef _WIN32
  h.env.set("PATH", (h.dir.path / "TOOLS").string());  // Windows' PATH names its directories
#endif
  h.dir.write("TOOLS/KVR7.SET", "old contents\n");
  fillRecords(h);
  h.keys.press('y');
  saveSettings(h.frame);
  EXPECT_EQ(h.dir.read("TOOLS/KVR7.BAK"), "old contents\n");
  EXPECT_EQ(h.dir.read("TOOLS/KVR7.SET").substr(0, 8), ":START\r\n");
  EXPECT_FALSE(h.dir.exists("KVR7.SET"));
}

// The old backup must survive as well, so the question has to come before any rename or delete.
TEST(SettingsFile, AnsweringNoTouchesNothing) {
  FeatureHarness h;
  h.dir.write("KVR7.SET", "old\n");
  h.dir.write("KVR7.BAK", "older\n");
  h.keys.press('n');
  saveSettings(h.frame);
  EXPECT_EQ(h.dir.read("KVR7.SET"), "old\n");
  EXPECT_EQ(h.dir.read("KVR7.BAK"), "older\n");
}

TEST(SettingsFile, ANewFileThatCannotBeWrittenPutsTheOldOneBackAndSaysSo) {
  FeatureHarness h;
  h.dir.write("KVR7.SET", "old\n");
  // The fault strikes writes to this one path, so the save fails after the old file has been moved
  // aside and has to undo that step.
  h.dos.injectFault((h.dir.path / "KVR7.SET").string(), critical::kWriteProtected, FaultOn::Write);
  fillRecords(h);
  h.keys.press('y');
  h.keys.press('x');  // the critical-error box
  h.keys.press('x');  // the message that the file was not written
  saveSettings(h.frame);
  h.dos.clearFaults();
  EXPECT_EQ(h.dir.read("KVR7.SET"), "old\n");
  EXPECT_TRUE(h.everShowed("KVR7.SET を書き込めません。"));
  // The failure has been reported by now, so the flag must not stay set for the next disk
  // operation. With no key left over, the question and both boxes have each taken theirs.
  EXPECT_EQ(h.frame.diskErrorFlag, 0);
  EXPECT_EQ(h.keys.left(), 0u);
}

// A missing file gives 0 and a message that waits for a key, hence the queued x.
TEST(SettingsFile, MissingFileOnLoadSaysSo) {
  FeatureHarness h;
  h.keys.press('x');
  EXPECT_EQ(loadSettings(h.frame), 0);
  EXPECT_TRUE(h.everShowed("KVR7.SET がありません。"));
  EXPECT_GE(h.tones, 2);
}

// The menu returns 1 after a load and 0 after a write or ESC, so its caller can tell when the
// settings have changed.
TEST(StatusMenu, LoadsOrWritesByTheChosenEntry) {
  FeatureHarness h;
  fillRecords(h);
  h.keys.pressExtended(scan::kDown);
  h.keys.press(testing::kEnter);  // write
  h.keys.press('y');
  EXPECT_EQ(statusMenu(h.frame), 0);
  EXPECT_TRUE(h.dir.exists("KVR7.SET"));
  // Changed after the write, so that getting 27C4096 back proves the load took place.
  h.frame.device.deviceName = "CHANGED";
  // P and H have the values 50h and 48h, which are also the scan codes of Down and Up.
  h.keys.press('P');  // like Down
  h.keys.press('H');  // like Up: back on load
  h.keys.press(testing::kEnter);
  EXPECT_EQ(statusMenu(h.frame), 1);
  EXPECT_EQ(h.frame.device.deviceName, "27C4096");
  EXPECT_EQ(h.screen.windowCount, 3);
  h.keys.press(testing::kEsc);
  EXPECT_EQ(statusMenu(h.frame), 0);
}

}  // namespace
}  // namespace kvr7
