// The built kvr7 in a real terminal where files are not what they should be: a save over a
// precious file whose disk fails, a FIFO chosen in the file selector, a KVR7.SET that holds no
// settings.  Nothing may be lost, and the program never hangs: every case ends with the main menu
// and a normal quit.  A private tmux server is the terminal; drive D: is a directory of the test;
// the programmer is the built-in simulator.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/temp_directory.h"
#include "tmux_terminal.h"

namespace kvr7 {
namespace {

namespace fs = std::filesystem;

const std::string kKvr7Program = std::string(KVR7_BINARY_DIR) + "/bin/kvr7";
constexpr int kTries = 200;  // about 20 s of looking at the screen
const std::string kPrecious = "PRECIOUS\r\n";

using e2e::findTmux;
using e2e::TmuxTerminal;
using support::readFile;

bool has(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

class Kvr7FileSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tmux = findTmux();
    if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(access(kKvr7Program.c_str(), X_OK), 0) << "kvr7 is not built";
    scratch_.emplace("kvr7safe");
    dir_ = scratch_->path;
    ASSERT_FALSE(dir_.empty());
    disk_ = dir_ / "disk";
    fs::create_directories(disk_);
    terminal_ = std::make_unique<TmuxTerminal>(tmux, dir_, kTries);
    ASSERT_TRUE(terminal_->start());
  }
  void TearDown() override {
    terminal_.reset();
    scratch_.reset();
  }

  // Starts kvr7 in the root of drive D: with further NAME=VALUE words for its environment.
  void launch(const std::string& environment = "") {
    e2e::writeKvr7RunScript(dir_, disk_, kKvr7Program, environment);
    terminal_->typeLine("sh " + (dir_ / "run.sh").string());
  }
  int exitCode() const { return e2e::exitCodeIn(dir_, kTries); }
  std::string screen() { return terminal_->screen(); }
  void closeBox(const std::string& text) {
    ASSERT_TRUE(terminal_->waitForText(text)) << screen();
    ASSERT_TRUE(terminal_->pressUntil({"Space"}, [&](const std::string& s) {
      return !has(s, kPressAnyKey);
    })) << screen();
  }
  // ESC (sent again when it got no answer: a key right after another may be taken with it).
  void escapeFrom(const std::string& text) {
    ASSERT_TRUE(has(screen(), text)) << screen();
    ASSERT_TRUE(terminal_->pressUntil({"Escape"}, [&](const std::string& s) {
      return !has(s, text);
    })) << screen();
  }
  void quit() {
    ASSERT_TRUE(terminal_->pressUntilText({"F10"}, "終了します (Y/N)")) << screen();
    terminal_->keys({"y"});
    EXPECT_EQ(exitCode(), 0) << screen();
  }
  std::vector<std::string> diskNames() const { return support::namesIn(disk_); }

  const std::string kMenuF10 = "F10   終了";
  const std::string kPressAnyKey = "何かキ－を押して下さい";
  const std::string kHexLoad = "ＨＥＸファイルのロ－ド";
  const std::string kHexSave = "ＨＥＸファイルのセ－ブ";
  std::optional<support::TempDirectory> scratch_;  // made once the test is known to run
  fs::path dir_;
  fs::path disk_;
  std::unique_ptr<TmuxTerminal> terminal_;
};

// F2: a HEX save over an existing file on a disk that fills up says so, and the file it was to
// replace is left as it was, with nothing of the save beside it.
TEST_F(Kvr7FileSafety, AFailedSaveLeavesTheFileItWasToReplaceAsItWas) {
  std::ofstream(disk_ / "KEEP.HEX", std::ios::binary) << kPrecious;
  launch("KVR7_DOS_FAULT=" + (disk_ / "KEEP.HEX").string() + ":full");
  ASSERT_TRUE(terminal_->waitForText(kMenuF10)) << screen();
  ASSERT_TRUE(terminal_->pressUntilText({"F2"}, kHexSave)) << screen();
  terminal_->keys({"Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(terminal_->waitForText("D:\\*.HEX")) << screen();
  ASSERT_NO_FATAL_FAILURE(escapeFrom("D:\\*.HEX"));
  for (const char* field : {"KEEP.HEX", "0", "7FFF"}) {
    terminal_->type(field);
    terminal_->keys({"Enter"});
  }
  ASSERT_TRUE(terminal_->waitForText("よろしいですか？ (Y/N)")) << screen();
  terminal_->keys({"y"});
  ASSERT_TRUE(terminal_->waitForText("上書きします (Y/N)")) << screen();
  terminal_->keys({"y"});
  ASSERT_NO_FATAL_FAILURE(closeBox("ディスクがいっぱいです"));
  EXPECT_EQ(readFile(disk_ / "KEEP.HEX"), kPrecious);
  EXPECT_EQ(diskNames(), std::vector<std::string>{"KEEP.HEX"});
  ASSERT_NO_FATAL_FAILURE(escapeFrom(kHexSave));
  quit();
}

// F2: a FIFO chosen in the file selector is refused at once; the program goes on.
TEST_F(Kvr7FileSafety, AFifoChosenInTheSelectorIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((disk_ / "FF.HEX").c_str(), 0644), 0);
  launch();
  ASSERT_TRUE(terminal_->waitForText(kMenuF10)) << screen();
  ASSERT_TRUE(terminal_->pressUntilText({"F2"}, kHexLoad)) << screen();
  terminal_->keys({"Enter"});
  ASSERT_TRUE(terminal_->waitForText("D:\\*.HEX")) << screen();
  ASSERT_TRUE(has(screen(), "FF      .HEX")) << screen();
  terminal_->keys({"Down", "Enter"});
  ASSERT_NO_FATAL_FAILURE(closeBox("ファイル名が無効です"));
  EXPECT_TRUE(fs::is_fifo(disk_ / "FF.HEX"));
  ASSERT_TRUE(terminal_->waitForText(" ｵﾌｾｯﾄｱﾄﾞﾚｽ>")) << screen();
  ASSERT_NO_FATAL_FAILURE(escapeFrom(" ｵﾌｾｯﾄｱﾄﾞﾚｽ>"));
  ASSERT_NO_FATAL_FAILURE(escapeFrom(kHexLoad));
  quit();
}

// A KVR7.SET that holds no settings is said on the screen; a key closes the box and the program
// goes on with its defaults.
class Kvr7SettingsFile : public Kvr7FileSafety,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(Kvr7SettingsFile, ThatHoldsNoSettingsIsSaidOnTheScreenAndTheRunGoesOn) {
  std::ofstream(disk_ / "KVR7.SET", std::ios::binary) << GetParam();
  launch();
  ASSERT_NO_FATAL_FAILURE(closeBox("KVR7.SET を読み込めません。"));
  ASSERT_TRUE(terminal_->waitForText(kMenuF10)) << screen();
  EXPECT_TRUE(has(screen(), "ROMﾊﾞｰｼﾞｮﾝ    V1.20")) << screen();
  quit();
}

// One that cannot be read: the disk's error, then that the settings could not be read.
TEST_F(Kvr7FileSafety, AnUnreadableSettingsFileIsSaidOnTheScreenAndTheRunGoesOn) {
  std::ofstream(disk_ / "KVR7.SET", std::ios::binary) << ":START\r\n-\r\n-\r\n-\r\n0\r\n";
  launch("KVR7_DOS_FAULT=" + (disk_ / "KVR7.SET").string() + ":readfault");
  ASSERT_NO_FATAL_FAILURE(closeBox("読み込みエラー"));
  ASSERT_NO_FATAL_FAILURE(closeBox("KVR7.SET を読み込めません。"));
  ASSERT_TRUE(terminal_->waitForText(kMenuF10)) << screen();
  quit();
}

INSTANTIATE_TEST_SUITE_P(Contents, Kvr7SettingsFile,
                         ::testing::Values("", "\x01\x02garbage\xFF\r\n", ":STA"));

}  // namespace
}  // namespace kvr7
