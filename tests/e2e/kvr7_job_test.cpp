// A whole job with the built kvr7 in a real terminal, as a user does it: choose the device, load
// an Intel HEX file, program and compare the device, change the buffer in the editor, save the
// buffer as a binary file, save the settings, quit, and start again to find the settings back.
//
// The programmer is the built-in simulator (KVR7_COM1=sim), so it lives inside kvr7 and goes with
// it.  The test therefore works out on its own what the buffer must hold after the job (the HEX
// file's bytes on a buffer of 0xFF, with the typed byte changes and the fill applied) and compares
// the saved binary file with that, byte for byte: the file is what the programmer sent back for
// the SB range, so a lost edit, a fill in the wrong place or a transfer that drops or garbles
// bytes all show.  The sums shown for program and compare are checked against the same image.
// A private tmux server is the terminal; the drive D: is a directory of the test.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "line_trace.h"
#include "tests/support/temp_directory.h"
#include "tmux_terminal.h"

namespace kvr7 {
namespace {

namespace fs = std::filesystem;

const std::string kKvr7Program = std::string(KVR7_BINARY_DIR) + "/bin/kvr7";

// Every wait for the screen looks about 20 s before it gives up.
constexpr int kTries = 200;

bool has(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

std::string hex(const char* pattern, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

using e2e::commandLines;
using e2e::findTmux;
using e2e::TmuxTerminal;
using support::readFile;

// One Intel HEX data record.
std::string hexRecord(std::uint16_t address, const std::vector<std::uint8_t>& data) {
  std::string line =
      ":" + hex("%02X", static_cast<unsigned>(data.size())) + hex("%04X", address) + "00";
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8u) + (address & 0xFFu);
  for (const std::uint8_t b : data) {
    line += hex("%02X", b);
    sum += b;
  }
  return line + hex("%02X", (0x100u - (sum & 0xFFu)) & 0xFFu) + "\r\n";
}

// The image a job works on: where the HEX file puts bytes into a buffer of 0xFF.
struct JobImage {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x10000, 0xFF);
  std::string hexFile;

  void put(std::uint16_t address, const std::vector<std::uint8_t>& data) {
    hexFile += hexRecord(address, data);
    for (std::size_t i = 0; i < data.size(); ++i) bytes[address + i] = data[i];
  }
  unsigned sum(std::uint32_t start, std::uint32_t end) const {
    unsigned total = 0;
    for (std::uint32_t a = start; a <= end; ++a) total += bytes[a];
    return total & 0xFFFFu;
  }
  // The editor's dump line of the 16 bytes at address, without its character column.
  std::string dumpLine(std::uint32_t address) const {
    std::string line = hex(" %05X ", address);
    for (std::uint32_t a = address; a < address + 16; ++a) line += hex(" %02X", bytes[a]);
    return line;
  }
};

// Data over the first 256 bytes and at 0x2000, none of it 0xA5, and one 0xA5 at 0x1234 that the
// search finds.
JobImage jobImage() {
  JobImage image;
  image.hexFile = ":020000040000FA\r\n";
  for (std::uint16_t row = 0; row < 0x100; row += 0x10) {
    std::vector<std::uint8_t> data;
    for (unsigned i = 0; i < 16; ++i) {
      const auto b = static_cast<std::uint8_t>((row + i) * 7u + 3u);
      data.push_back(b == 0xA5 ? 0x00 : b);
    }
    image.put(row, data);
  }
  image.put(0x1230, {0x11, 0x22, 0x33, 0x44, 0xA5, 0x66, 0x77, 0x88, 0x99});
  image.put(0x2000, {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67});
  image.hexFile += ":00000001FF\r\n";
  return image;
}

// The command lines a line trace shows the PC sending: the hexadecimal columns of its "PC>"
// lines, cut at the line ends.
std::vector<std::string> sentCommandLines(const std::string& trace) {
  return commandLines(e2e::tracedSentBytes(trace));
}

class Kvr7Job : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tmux = findTmux();
    if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(access(kKvr7Program.c_str(), X_OK), 0) << "kvr7 is not built";
    scratch_.emplace("kvr7job");
    dir_ = scratch_->path;
    ASSERT_FALSE(dir_.empty());
    disk_ = dir_ / "disk";
    fs::create_directories(disk_ / "IN");
    fs::create_directories(disk_ / "OUT");
    std::ofstream(disk_ / "IN" / "JOB.HEX", std::ios::binary) << image_.hexFile;
    terminal_ = std::make_unique<TmuxTerminal>(tmux, dir_, kTries);
    ASSERT_TRUE(terminal_->start());
  }
  void TearDown() override {
    terminal_.reset();
    scratch_.reset();
  }

  // Starts kvr7 from the shell in the root of drive D:, with its line trace in trace; true when
  // the main menu is up.
  bool startKvr7(const std::string& trace) {
    fs::remove(dir_ / "rc");
    e2e::writeKvr7RunScript(dir_, disk_, kKvr7Program, "KVR7_TRACE=" + (dir_ / trace).string());
    terminal_->type("sh " + (dir_ / "run.sh").string());
    terminal_->keys({"Enter"});
    return terminal_->waitForText(kMenuF10);
  }
  int exitCode() const { return e2e::exitCodeIn(dir_, kTries); }
  std::string screen() { return terminal_->screen(); }

  // Waits for a result box, checks that it holds every text of expected, and closes it.
  void closeResultBox(const std::vector<std::string>& expected) {
    ASSERT_TRUE(terminal_->waitForText(kPressAnyKey)) << screen();
    for (const std::string& text : expected) EXPECT_TRUE(has(screen(), text)) << screen();
    ASSERT_TRUE(terminal_->pressUntil({"Space"}, [&](const std::string& s) {
      return !has(s, kPressAnyKey);
    })) << screen();
  }
  // Answers a Y/N question with yes.
  void answerYes(const std::string& question) {
    ASSERT_TRUE(terminal_->waitForText(question + " (Y/N)")) << screen();
    terminal_->keys({"y"});
  }
  // Esc, and waits until the text that went with the closed window is gone (a key sent right
  // after a lone ESC could be taken as part of an escape sequence).
  void escapeFrom(const std::string& text) {
    ASSERT_TRUE(has(screen(), text)) << screen();
    terminal_->keys({"Escape"});
    ASSERT_TRUE(terminal_->waitForNoText(text)) << screen();
  }

  void selectDevice() {
    ASSERT_TRUE(terminal_->pressUntilText({"F1"}, " ﾒ-ｶ- ")) << screen();
    // Maker 日立 (two rows down), then the size column.
    terminal_->keys({"Down", "Down", "Right"});
    // Down through the sizes until the device column lists the 64 KB parts.
    for (int i = 0; i < 11 && !has(screen(), "29C512"); ++i) {
      const std::string before = screen();
      terminal_->keys({"Down"});
      terminal_->waitFor([&](const std::string& s) { return s != before; });
    }
    ASSERT_TRUE(has(screen(), "29C512")) << screen();
    // Into the device column (on its first row, 27512) and one down to 27C512.
    terminal_->keys({"Right", "Down", "Enter"});
    ASSERT_TRUE(terminal_->waitForNoText(" ﾒ-ｶ- ")) << screen();
    ASSERT_TRUE(terminal_->waitForText("ﾃﾞﾊﾞｲｽ名     27C512")) << screen();
    EXPECT_TRUE(has(screen(), "ﾒｰｶｰ名       日立")) << screen();
    EXPECT_TRUE(has(screen(), "ｴﾝﾄﾞｱﾄﾞﾚｽ    0FFFF")) << screen();
  }

  void loadHexFile() {
    ASSERT_TRUE(terminal_->pressUntilText({"F2"}, kHexLoad)) << screen();
    terminal_->keys({"Enter"});
    // The selector lists the root of D: at once; IN\ is its first directory.
    ASSERT_TRUE(terminal_->waitForText("D:\\*.HEX")) << screen();
    EXPECT_TRUE(has(screen(), "IN\\             <DIR>")) << screen();
    terminal_->keys({"Down", "Enter"});
    ASSERT_TRUE(terminal_->waitForText("D:\\IN\\*.HEX")) << screen();
    ASSERT_TRUE(has(screen(), "JOB     .HEX")) << screen();
    terminal_->keys({"Down", "Down", "Enter"});
    ASSERT_TRUE(terminal_->waitForNoText("D:\\IN\\*.HEX")) << screen();
    EXPECT_TRUE(has(screen(), "> JOB.HEX")) << screen();
    EXPECT_TRUE(has(screen(), "=  \\IN\\")) << screen();
    terminal_->keys({"Enter"});
    ASSERT_NO_FATAL_FAILURE(answerYes("よろしいですか？"));
    ASSERT_NO_FATAL_FAILURE(closeResultBox({"正常終了"}));
    ASSERT_NO_FATAL_FAILURE(escapeFrom(kHexLoad));
  }

  // Programs 0-2FFF and compares it; both report the sum of that range.
  void programAndCompare() {
    const std::string sum = hex(" SUM = %04XH", image_.sum(0, 0x2FFF));
    ASSERT_TRUE(terminal_->pressUntilText({"F3"}, kBlankCheck)) << screen();
    terminal_->keys({"Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(terminal_->waitForText(kModeRow)) << screen();
    // Down to the end field; the first typed digit replaces its text.
    terminal_->keys({"Down"});
    terminal_->type("2FFF");
    terminal_->keys({"Enter"});
    ASSERT_NO_FATAL_FAILURE(answerYes("よろしいですか？"));
    ASSERT_NO_FATAL_FAILURE(closeResultBox({"正常終了", sum}));
    ASSERT_NO_FATAL_FAILURE(escapeFrom(kModeRow));
    // The compare dialog offers the range just programmed.
    terminal_->keys({"Down", "Enter"});
    ASSERT_TRUE(terminal_->waitForText(kModeRow)) << screen();
    EXPECT_TRUE(has(screen(), "ｴﾝﾄﾞｱﾄﾞﾚｽ > 02FFF")) << screen();
    terminal_->keys({"Enter"});
    ASSERT_NO_FATAL_FAILURE(answerYes("よろしいですか？"));
    ASSERT_NO_FATAL_FAILURE(closeResultBox({"正常終了", sum}));
    ASSERT_NO_FATAL_FAILURE(escapeFrom(kModeRow));
    ASSERT_NO_FATAL_FAILURE(escapeFrom(kBlankCheck));
    EXPECT_TRUE(has(screen(), "ｴﾝﾄﾞｱﾄﾞﾚｽ    02FFF")) << screen();
  }

  // Types 3C over the byte at 3, searches for A5 (found at 1234), types B6 there, and fills
  // 1236-124F with 5A.  The image takes the same changes.
  void editSearchAndFill() {
    ASSERT_TRUE(terminal_->pressUntilText({"F5"}, image_.dumpLine(0))) << screen();
    terminal_->keys({"Right", "Right", "Right", "3", "C"});
    image_.bytes[3] = 0x3C;
    ASSERT_TRUE(terminal_->waitForText(image_.dumpLine(0))) << screen();

    terminal_->keys({"F2"});
    ASSERT_TRUE(terminal_->waitForText(" ﾃﾞ-ﾀ > 00")) << screen();
    terminal_->type("A5");
    terminal_->keys({"Enter"});
    ASSERT_TRUE(terminal_->waitForText(image_.dumpLine(0x1230))) << screen();
    EXPECT_FALSE(has(screen(), " ﾃﾞ-ﾀ >")) << screen();
    // The cursor stands on the found byte: what is typed now changes 1234.
    terminal_->type("B6");
    image_.bytes[0x1234] = 0xB6;
    ASSERT_TRUE(terminal_->waitForText(image_.dumpLine(0x1230))) << screen();

    terminal_->keys({"F3"});
    ASSERT_TRUE(terminal_->waitForText(" ﾃﾞ-ﾀ      >")) << screen();
    for (const char* field : {"1236", "124F", "5A"}) {
      terminal_->type(field);
      terminal_->keys({"Enter"});
    }
    ASSERT_NO_FATAL_FAILURE(answerYes("よろしいですか？"));
    ASSERT_NO_FATAL_FAILURE(closeResultBox({"正常終了"}));
    for (std::uint32_t a = 0x1236; a <= 0x124F; ++a) image_.bytes[a] = 0x5A;
    // The page comes back from the programmer with the fill in it.
    ASSERT_TRUE(terminal_->waitFor([&](const std::string& s) {
      return has(s, image_.dumpLine(0x1230)) && has(s, image_.dumpLine(0x1240));
    })) << screen();
    ASSERT_NO_FATAL_FAILURE(escapeFrom(kDumpHeader));
  }

  // Saves 0-FFFF as D:\OUT\JOB.BIN, moving to OUT\ in the selector.
  void saveBinaryFile() {
    ASSERT_TRUE(terminal_->pressUntilText({"F2"}, kBinarySave)) << screen();
    terminal_->keys({"Up", "Enter"});
    ASSERT_TRUE(terminal_->waitForText("D:\\*.*")) << screen();
    terminal_->keys({"Down", "Down", "Enter"});
    ASSERT_TRUE(terminal_->waitForText("D:\\OUT\\*.*")) << screen();
    ASSERT_NO_FATAL_FAILURE(escapeFrom("D:\\OUT\\*.*"));
    EXPECT_TRUE(has(screen(), "=     \\OUT\\")) << screen();
    for (const char* field : {"JOB.BIN", "0", "FFFF"}) {
      terminal_->type(field);
      terminal_->keys({"Enter"});
    }
    ASSERT_NO_FATAL_FAILURE(answerYes("よろしいですか？"));
    ASSERT_NO_FATAL_FAILURE(closeResultBox({"正常終了"}));
    ASSERT_NO_FATAL_FAILURE(escapeFrom(kBinarySave));
  }

  void saveSettingsAndQuit() {
    ASSERT_TRUE(terminal_->pressUntilText({"F8"}, kWriteSettings)) << screen();
    terminal_->keys({"Down", "Enter"});
    ASSERT_NO_FATAL_FAILURE(answerYes("書き込みます"));
    // The question box covers the end of the entries; their beginning goes with the menu.
    ASSERT_TRUE(terminal_->waitForNoText("ステータス読み込")) << screen();
    EXPECT_TRUE(fs::exists(disk_ / "KVR7.SET")) << screen();
    ASSERT_TRUE(terminal_->pressUntilText({"F10"}, kQuit)) << screen();
    terminal_->keys({"y"});
    ASSERT_EQ(exitCode(), 0) << screen();
  }

  const std::string kMenuF10 = "F10   終了";
  const std::string kQuit = "終了します (Y/N)";
  const std::string kPressAnyKey = "何かキ－を押して下さい";
  const std::string kHexLoad = "ＨＥＸファイルのロ－ド";
  const std::string kBinarySave = "バイナリファイルのセ－ブ";
  const std::string kBlankCheck = "ブランクチェック";
  const std::string kModeRow = "ﾓ-ﾄﾞ(ALL /ODD /EVEN)";
  const std::string kDumpHeader = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
  const std::string kWriteSettings = "ステータス書き込み";
  JobImage image_ = jobImage();
  std::optional<support::TempDirectory> scratch_;  // made once the test is known to run
  fs::path dir_;
  fs::path disk_;
  std::unique_ptr<TmuxTerminal> terminal_;
};

TEST_F(Kvr7Job, RunsAWholeJobAndFindsItsSettingsOnTheNextStart) {
  ASSERT_TRUE(startKvr7("first.trace")) << screen();
  ASSERT_NO_FATAL_FAILURE(selectDevice());
  ASSERT_NO_FATAL_FAILURE(loadHexFile());
  ASSERT_NO_FATAL_FAILURE(programAndCompare());
  ASSERT_NO_FATAL_FAILURE(editSearchAndFill());
  ASSERT_NO_FATAL_FAILURE(saveBinaryFile());

  // The saved file holds the whole range as the programmer's buffer had it after the job.
  const std::string saved = readFile(disk_ / "OUT" / "JOB.BIN");
  ASSERT_EQ(saved.size(), image_.bytes.size());
  for (std::size_t a = 0; a < saved.size(); ++a) {
    ASSERT_EQ(static_cast<std::uint8_t>(saved[a]), image_.bytes[a])
        << "at " << hex("%05X", static_cast<unsigned>(a));
  }
  ASSERT_NO_FATAL_FAILURE(saveSettingsAndQuit());

  // What went over the line: the part selected, the range programmed and compared, the byte
  // changes and the fill.
  const std::vector<std::string> first = sentCommandLines(readFile(dir_ / "first.trace"));
  auto sent = [](const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& line : lines) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  for (const char* command : {"TS12,", "PG0,2FFF,0", "CP0,2FFF,0", "BE3,3C", "BR4,7FFFF,A5",
                              "BE1234,B6", "BF1236,124F,5A", "SB0,FFFF"}) {
    EXPECT_TRUE(sent(first, command)) << command;
  }

  // A new start, with a simulator that has the 27C256 in its socket again: the settings bring
  // back the part, the range and the dialogs' directories, and the part is announced again.
  ASSERT_TRUE(startKvr7("second.trace")) << screen();
  const std::string restored = screen();
  EXPECT_TRUE(has(restored, "ﾒｰｶｰ名       日立")) << restored;
  EXPECT_TRUE(has(restored, "ﾃﾞﾊﾞｲｽ名     27C512")) << restored;
  EXPECT_TRUE(has(restored, "ｽﾀｰﾄｱﾄﾞﾚｽ    00000")) << restored;
  EXPECT_TRUE(has(restored, "ｴﾝﾄﾞｱﾄﾞﾚｽ    02FFF")) << restored;

  ASSERT_TRUE(terminal_->pressUntilText({"F2"}, kHexLoad)) << screen();
  terminal_->keys({"Enter"});
  ASSERT_TRUE(terminal_->waitForText("D:\\IN\\*.HEX")) << screen();
  EXPECT_TRUE(has(screen(), "JOB     .HEX")) << screen();
  ASSERT_NO_FATAL_FAILURE(escapeFrom("D:\\IN\\*.HEX"));
  ASSERT_NO_FATAL_FAILURE(escapeFrom(" ｵﾌｾｯﾄｱﾄﾞﾚｽ>"));
  terminal_->keys({"Up", "Enter"});
  ASSERT_TRUE(terminal_->waitForText("D:\\OUT\\*.*")) << screen();
  EXPECT_TRUE(has(screen(), "JOB     .BIN")) << screen();
  ASSERT_NO_FATAL_FAILURE(escapeFrom("D:\\OUT\\*.*"));
  ASSERT_NO_FATAL_FAILURE(escapeFrom(" ﾌｧｲﾙ名     >"));
  ASSERT_NO_FATAL_FAILURE(escapeFrom(kBinarySave));
  ASSERT_TRUE(terminal_->pressUntilText({"F10"}, kQuit)) << screen();
  terminal_->keys({"y"});
  EXPECT_EQ(exitCode(), 0) << screen();

  const std::vector<std::string> second = sentCommandLines(readFile(dir_ / "second.trace"));
  EXPECT_TRUE(sent(second, "TS12,")) << "the restored part was not sent to the programmer";
}

}  // namespace
}  // namespace kvr7
