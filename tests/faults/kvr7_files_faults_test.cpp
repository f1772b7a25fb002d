// kvr7 against failing media and damaged data files: a save from the F2 dialog onto a full,
// read-only or absent disk, and KVR7.DEV, KVR7.SET and KVR7.HLP that are cut short or hold
// garbage.  The program never crashes, never says "done" for a failed save, closes its files,
// uses what it can read and tells the user what it cannot.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../features/feature_harness.h"
#include "features/device_list.h"
#include "features/file_dialogs.h"
#include "features/settings_file.h"
#include "image/block_transfer.h"
#include "screen/help_viewer.h"

namespace kvr7::faults {
namespace {

using testing::FeatureHarness;

// COM1 through this line: after a number of bytes have reached the PC, an action runs once (a
// disk that fails part of the way through a save).
class TriggerLine final : public Line {
 public:
  TriggerLine(Line& inner, std::uint64_t afterBytes, std::function<void()> action)
      : inner_(inner), left_(afterBytes), action_(std::move(action)) {}
  void setBaud(std::uint32_t b) override { inner_.setBaud(b); }
  void setModemControl(bool dtr, bool rts) override { inner_.setModemControl(dtr, rts); }
  bool cts() override { return inner_.cts(); }
  bool writeByte(std::uint8_t b) override { return inner_.writeByte(b); }
  int readByte() override {
    const int b = inner_.readByte();
    if (b >= 0 && left_ > 0 && --left_ == 0) action_();
    return b;
  }
  void service(std::uint64_t nowUs) override { inner_.service(nowUs); }

 private:
  Line& inner_;
  std::uint64_t left_;
  std::function<void()> action_;
};

// The keys of a binary save of 0..7FFF to OUT.BIN from the save dialog, the result box closed.
void typeBinarySave(testing::GuardedKeyboard& keys) {
  keys.press(testing::kEsc);  // the file list
  keys.type("OUT.BIN");
  keys.pressExtended(scan::kDown);
  keys.type("0");
  keys.pressExtended(scan::kDown);
  keys.type("7FFF");
  keys.press(testing::kEnter);
  keys.press('y');
}

TEST(Kvr7DiskFaults, ASaveOntoAFailingDiskShowsTheErrorAndNeverSuccess) {
  // The whole image as a sound disk takes it.
  std::string full;
  {
    FeatureHarness h;
    std::fill(h.ram().begin(), h.ram().begin() + 0x8000, 0x5A);
    typeBinarySave(h.keys);
    h.keys.press('x');
    saveDialog(h.frame, h.state, 6, ImageKind::Binary);
    full = h.dir.read("OUT.BIN");
    ASSERT_EQ(full.size(), 0x8000u);
  }
  struct Case {
    const char* name;
    const char* dosFault;            // KVR7_DOS_FAULT from the start ("" none)
    int midwayCritical;              // a critical error that starts part of the way (-1 none)
    std::vector<const char*> shown;  // what the boxes say, in UTF-8
    bool backToTheName;              // the open failed: the dialog is still open
  };
  const Case cases[] = {
      {"disk full", "C:\\OUT.BIN:full", -1, {"ディスクがいっぱいです"}, false},
      {"read-only medium",
       "C:\\OUT.BIN:writeprotect",
       -1,
       {"書き込み禁止のディスクです", "ファイル名が無効です"},
       true},
      {"drive not ready",
       "C:\\OUT.BIN:notready",
       -1,
       {"ドライブの準備ができていません", "ファイル名が無効です"},
       true},
      {"write fault part of the way",
       "",
       critical::kWriteFault,
       {"書き込みエラー", "ディスクがいっぱいです"},
       false},
      {"medium removed part of the way",
       "",
       critical::kDriveNotReady,
       {"ドライブの準備ができていません", "ディスクがいっぱいです"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env;
    if (*c.dosFault != '\0') env.push_back(std::string("KVR7_DOS_FAULT=") + c.dosFault);
    FeatureHarness h(testing::instantSim(), env);
    std::fill(h.ram().begin(), h.ram().begin() + 0x8000, 0x5A);
    const std::string path = (h.dir.path / "OUT.BIN").string();
    TriggerLine trigger(h.line, 0x3000, [&h, path, &c] {
      h.dos.injectFault(path, c.midwayCritical, FaultOn::Write);
    });
    if (c.midwayCritical >= 0) h.pc.wireCom(1, &trigger);
    typeBinarySave(h.keys);
    // A key for each box; back in the name field further keys only edit the name.
    const std::size_t boxes = c.backToTheName ? c.shown.size() + 2 : c.shown.size();
    for (std::size_t i = 0; i < boxes; ++i) h.keys.press('x');
    if (c.backToTheName) h.keys.press(testing::kEsc);
    saveDialog(h.frame, h.state, 6, ImageKind::Binary);
    EXPECT_EQ(h.keys.left(), 0u);
    for (const char* text : c.shown) EXPECT_TRUE(h.everShowed(text)) << text;
    EXPECT_FALSE(h.everShowed("正常終了"));
    EXPECT_EQ(h.dos.openFileCount(), 0);
    EXPECT_EQ(h.frame.diskErrorFlag, 0);
    h.dos.clearFaults();
    const std::string part = h.dir.read("OUT.BIN");
    EXPECT_LT(part.size(), full.size());
    EXPECT_EQ(full.compare(0, part.size(), part), 0) << "what reached the disk differs";
  }
}

// KVR7.DEV as the device list reads it for 32 KB byte-wide parts of the first maker (code A).
std::vector<std::string> devicesOf(const std::string& file) {
  FeatureHarness h;
  h.dir.write("KVR7.DEV", file);
  std::unique_ptr<DosFile> open = h.dos.open("C:\\KVR7.DEV", FileMode::ReadText);
  EXPECT_NE(open, nullptr);
  if (!open) return {};
  DeviceList list;
  readDeviceList(*open, SizeFilter{32, 'B'}, "A", list);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < deviceCount(list); ++i) {
    EXPECT_LE(list.slots[i].name.size(), 11u);
    EXPECT_LE(list.slots[i].type.size(), 2u);
    names.push_back(list.slots[i].name);
  }
  return names;
}

TEST(Kvr7DataFiles, ADamagedDeviceListKeepsTheReadableDevices) {
  std::string many = ":32B\r\n";
  for (int i = 0; i < 20; ++i) many += "A,P" + std::to_string(i) + ",EP,0D\r\n";
  const std::string overlong(1000, 'Z');
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> devices;
  };
  const Case cases[] = {
      {"cut in the middle of a line", ":32B\nA,27C256,EP,0D\nA,28C2", {"27C256", "28C2"}},
      {"cut after the header", ":32B", {}},
      {"a section never ended", ":32B\nA,27C256,EP,0D\n", {"27C256"}},
      {"more devices than rows",
       many,
       {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P10", "P11", "P12"}},
      {"garbage and overlong lines",
       std::string("\x01\xff\xfe\x80garbage\n:32B\n") + overlong + "\n" +
           "A,27C256,EP,0D\nA\nA,,\n,,,\nA,NAMEFARTOOLONGFORTHEFIELD,EPROM,0D\n#\n",
       {"27C256", "NAMEFARTOOL"}},
      {"a zero byte ends the reading",
       std::string(":32B\nA,27C256,EP,0D\n\0A,X,EP,0D\n", 30),
       {"27C256"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> names = devicesOf(c.file);
    // A cut line may be taken as far as it goes; the whole lines must all be there.
    ASSERT_GE(names.size() + 1, c.devices.size());
    for (std::size_t i = 0; i + 1 < c.devices.size(); ++i) EXPECT_EQ(names[i], c.devices[i]);
    EXPECT_LE(names.size(), kDeviceRows);
  }
}

TEST(Kvr7DataFiles, AMissingOrUnreadableDeviceListIsSaid) {
  for (const char* fault : {"", "KVR7_DOS_FAULT=C:\\KVR7.DEV:readfault"}) {
    SCOPED_TRACE(fault);
    FeatureHarness h(testing::instantSim(),
                     *fault ? std::vector<std::string>{fault} : std::vector<std::string>{});
    if (*fault) h.dir.write("KVR7.DEV", ":32B\nA,27C256,EP,0D\n#\n");
    h.keys.press('x');  // the critical-error box of an unreadable file
    setSizeFilter(h.state, h.frame.device, 3);
    loadDeviceList(h.frame, h.state, 0);
    EXPECT_EQ(deviceCount(h.state.deviceList), 0u);
    EXPECT_EQ(h.dos.openFileCount(), 0);
    const bool told =
        h.con.text().find(sjis("KVR7.DEV")) != std::string::npos || h.everShowed("読み込みエラー");
    EXPECT_TRUE(told) << h.con.text();
  }
}

TEST(Kvr7DataFiles, ADamagedSettingsFileUsesWhatItCanRead) {
  struct Case {
    const char* name;
    std::string file;
    int result;
    std::uint8_t selected;
    std::uint32_t bufferStart;
  };
  const std::string longName(300, 'M');
  const Case cases[] = {
      {"cut after the device lines", ":START\r\nM,27C256,EP,D\r\n0,1,32,0,0\r\n0,7FFF,7FFF,0\r\n",
       1, 1, 0x123},
      {"cut in the middle of a line", ":START\r\nM,27C2", 1, 1, 0x123},
      {"no start line", "M,27C256,EP,D\r\n0,1,32,0,0\r\n", 0, 0, 0x123},
      {"garbage", std::string("\xff\xfe\x00\x01:START\x80\n\n\n", 14), 0, 0, 0x123},
      {"fields too long and missing",
       ":START\r\n" + longName + "," + longName + "," + longName + "," + longName +
           "\r\n,\r\n,,\r\n" + "FFFFFFFFFFFF\r\n" + longName + "," + longName + "\r\n,\r\n",
       1, 1, 0xFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeatureHarness h;
    h.frame.buffer.bufferStart = 0x123;
    h.dir.write("KVR7.SET", c.file);
    if (c.result == 0) h.keys.press('x');
    EXPECT_EQ(loadSettings(h.frame), c.result);
    EXPECT_EQ(h.dos.openFileCount(), 0);
    EXPECT_EQ(h.frame.device.selected, c.selected);
    EXPECT_LE(h.frame.device.makerName.size(), 14u);
    EXPECT_LE(h.frame.device.deviceName.size(), 11u);
    EXPECT_LE(h.frame.device.deviceType.size(), 2u);
    EXPECT_LE(h.frame.directories.loadDrive.size(), 2u);
    EXPECT_LE(h.frame.directories.loadDirectory.size(), 79u);
    EXPECT_LE(h.frame.buffer.bufferStart, 0xFFFFFu);
    if (c.result == 1 && c.bufferStart != 0xFFFFF) {
      EXPECT_EQ(h.frame.buffer.bufferStart, c.bufferStart);
    }
    // A file that holds no settings is not passed over without a word.
    if (c.result == 0) {
      EXPECT_TRUE(h.everShowed("KVR7.SET")) << h.screenText();
    }
  }
}

TEST(Kvr7DataFiles, ADamagedHelpFileShowsWhatItHolds) {
  struct Case {
    const char* name;
    std::string file;
    int topic;
    std::vector<std::string> shown;  // rows 1, 2, ... of the page
  };
  std::string twelve = "#3\n";
  for (int i = 1; i <= 12; ++i) twelve += "line " + std::to_string(i) + "\n";
  const Case cases[] = {
      {"the last topic cut without a line end", "#1\nfirst\n#2\nsecond\nsec", 2, {"second", "sec"}},
      {"the topic is not there", "#1\nfirst\n", 7, {}},
      {"garbage and an overlong line",
       std::string("\xff\x80\x01\n#5\n") + std::string(600, 'L') + "\nafter\n#6\n",
       5,
       {}},
      {"longer than the page", twelve, 3, {"line 1", "line 10"}},
      {"an empty file", "", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeatureHarness h;
    h.dir.write("KVR7.HLP", c.file);
    h.keys.press(testing::kEsc);
    showHelp(h.frame, c.topic);
    EXPECT_EQ(h.keys.left(), 0u);
    EXPECT_EQ(h.dos.openFileCount(), 0);
    for (const std::string& row : c.shown) EXPECT_TRUE(h.everShowed(row)) << row;
    EXPECT_FALSE(h.everShowed("line 11"));
    EXPECT_EQ(h.screen.currentWindow, 2);
  }
}

}  // namespace
}  // namespace kvr7::faults
