// The built kvr7 in a real terminal: a private tmux server plays the user's terminal, the
// programmer is kvr7sim on a loopback port, and a relay between the two records every byte the
// PC sends.  The tests type keys with send-keys and read the screen with capture-pane.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "line_trace.h"
#include "platform/base/text.h"
#include "tests/support/fd_reading.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_directory.h"
#include "tmux_terminal.h"

namespace kvr7 {
namespace {

namespace fs = std::filesystem;

const std::string kKvr7 = std::string(KVR7_BINARY_DIR) + "/bin/kvr7";
const std::string kKvr7sim = std::string(KVR7_BINARY_DIR) + "/bin/kvr7sim";
const std::string kHelpFile = std::string(KVR7_SOURCE_DIR) + "/data/KVR7.HLP";

// How often and how long a test looks at the screen before it gives up (about 15 s in all).
constexpr int kPollTries = e2e::kScreenPollTries;
constexpr auto kPollPause = e2e::kScreenPollPause;

using e2e::commandLines;
using e2e::findTmux;
using e2e::TmuxTerminal;
using e2e::tracedSentBytes;
using support::readFile;

// kvr7sim serving the programmer on a loopback TCP port.
class SimulatorOnTcp {
 public:
  ~SimulatorOnTcp() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The port it listens on; 0 when it did not start.
  int start(const std::string& options) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      execl(kKvr7sim.c_str(), kKvr7sim.c_str(), "--tcp", "127.0.0.1:0", "--sim", options.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(fds[1]);
    const std::string line = support::readLineFrom(fds[0], 5000);
    ::close(fds[0]);
    const std::size_t colon = line.rfind(':');
    if (line.rfind("TCP ", 0) != 0 || colon == std::string::npos) return 0;
    return std::atoi(line.c_str() + colon + 1);
  }

 private:
  pid_t pid_ = -1;
};

int connectToLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

// Sits on the wire between kvr7 and the simulator: passes every byte on both ways and keeps what
// the PC sent.  One connection; it ends when either side closes.
class RecordingRelay {
 public:
  ~RecordingRelay() { stop(); }

  // The port kvr7 connects to; 0 when it could not listen.
  int start(int simulatorPort) {
    listener_.emplace(1);
    if (listener_->port == 0 || pipe(stopPipe_) != 0) return 0;
    thread_ = std::thread([this, simulatorPort] { serve(simulatorPort); });
    return listener_->port;
  }
  void stop() {
    if (thread_.joinable()) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &byte, 1);
      thread_.join();
    }
    listener_.reset();
    for (int* fd : {&stopPipe_[0], &stopPipe_[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }
  std::string fromPc() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fromPc_;
  }

 private:
  // Waits for fd or the stop pipe; false when the relay is told to stop.
  bool waitReadable(int fd) {
    pollfd pfds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    while (::poll(pfds, 2, -1) < 0) {
    }
    return (pfds[1].revents & POLLIN) == 0;
  }
  void serve(int simulatorPort) {
    if (!waitReadable(listener_->fd)) return;
    const int pc = accept4(listener_->fd, nullptr, nullptr, SOCK_CLOEXEC);
    const int sim = connectToLoopback(simulatorPort);
    if (pc >= 0 && sim >= 0) pass(pc, sim);
    if (pc >= 0) ::close(pc);
    if (sim >= 0) ::close(sim);
  }
  void pass(int pc, int sim) {
    char buffer[4096];
    for (;;) {
      pollfd pfds[3] = {{pc, POLLIN, 0}, {sim, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      if (::poll(pfds, 3, -1) < 0) continue;
      if (pfds[2].revents & POLLIN) return;
      if (pfds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::read(pc, buffer, sizeof buffer);
        if (n <= 0) return;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          fromPc_.append(buffer, static_cast<std::size_t>(n));
        }
        if (::write(sim, buffer, static_cast<std::size_t>(n)) != n) return;
      }
      if (pfds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::read(sim, buffer, sizeof buffer);
        if (n <= 0 || ::write(pc, buffer, static_cast<std::size_t>(n)) != n) return;
      }
    }
  }

  std::optional<support::LoopbackListener> listener_;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::string fromPc_;
};

// The first lines of a help topic, as UTF-8, read from the help file itself.
std::vector<std::string> helpTopicLines(int topic, std::size_t count) {
  std::istringstream file(readFile(kHelpFile));
  std::vector<std::string> lines;
  bool inTopic = false;
  for (std::string line; std::getline(file, line) && lines.size() < count;) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') {
      if (inTopic) break;
      inTopic = line == "#" + std::to_string(topic);
      continue;
    }
    if (inTopic && !line.empty()) lines.push_back(utf8FromSjis(line));
  }
  return lines;
}

// Row r of the screen (from 0), without its trailing blanks.
std::string screenRow(const std::string& screen, int r) {
  std::istringstream rows(screen);
  std::string row;
  for (int i = 0; std::getline(rows, row); ++i) {
    if (i == r) return row;
  }
  return {};
}

// The screen row that holds text, or an empty string.
std::string rowWith(const std::string& screen, const std::string& text) {
  std::istringstream rows(screen);
  for (std::string row; std::getline(rows, row);) {
    if (row.find(text) != std::string::npos) return row;
  }
  return {};
}

// The escape sequences of a styled row without its text: how the row is coloured.
std::string stylesOf(const std::string& row) {
  std::string styles;
  for (std::size_t i = row.find('\x1b'); i != std::string::npos; i = row.find('\x1b', i)) {
    const std::size_t end = row.find('m', i);
    if (end == std::string::npos) break;
    styles += row.substr(i, end + 1 - i);
    i = end + 1;
  }
  return styles;
}

// How the screen row that holds text is coloured where that text starts.
std::string styleAt(const std::string& styledScreen, const std::string& text) {
  const std::string row = rowWith(styledScreen, text);
  return stylesOf(row.substr(0, row.find(text)));
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// One kvr7 run in the tmux terminal against kvr7sim, with its own directory for the files the
// test writes (exit code, process id, terminal modes).
class Kvr7InTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    tmuxPath_ = findTmux();
    if (tmuxPath_.empty()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(access(kKvr7.c_str(), X_OK), 0) << kKvr7 << " is not built";
    ASSERT_EQ(access(kKvr7sim.c_str(), X_OK), 0) << kKvr7sim << " is not built";
    scratch_.emplace("kvr7e2e");
    dir_ = scratch_->path;
    ASSERT_FALSE(dir_.empty());
    terminal_ = std::make_unique<TmuxTerminal>(tmuxPath_, dir_);
    ASSERT_TRUE(terminal_->start()) << "the shell in tmux did not start:\n" << terminal_->screen();
  }
  void TearDown() override {
    terminal_.reset();
    relay_.stop();
    scratch_.reset();
  }

  // Starts the simulator and the relay, then kvr7 from the shell; true when its main menu is up.
  // The terminal's modes are written to "before" first; the exit code goes to "rc".
  // environment: further NAME=VALUE words for kvr7.  No core files are written.
  bool startKvr7(const std::string& simOptions, const std::string& environment = "") {
    const int simPort = simulator_.start(simOptions);
    if (simPort == 0) return false;
    const int relayPort = relay_.start(simPort);
    if (relayPort == 0) return false;
    launch("tcp://127.0.0.1:" + std::to_string(relayPort), environment);
    return terminal_->waitForText(menuEntryF10_);
  }
  // Types the command that runs kvr7 on the line (a KVR7_COM1 value) from a script.
  void launch(const std::string& line, const std::string& environment) {
    const std::string d = dir_.string();
    // A script, so that the exit code is written also when kvr7 ends by an interrupt (an
    // interactive shell would drop the rest of the command line then).
    std::ofstream(dir_ / "run.sh")
        << "cd " << d << "\nulimit -c 0\nstty -a > before\n"
        << "sh -c 'echo $$ > pid; exec env KVR7_COM1=" << line
        << " KVR7_CODEPAGE=utf-8 COMSPEC=/bin/sh " << environment << " " << kKvr7 << "'\n"
        << "echo $? > rc.tmp\nmv rc.tmp rc\n";
    terminal_->typeLine("sh " + d + "/run.sh");
  }
  // The exit code that the shell saw, or -1 when kvr7 has not ended within the polling time.
  int exitCode() const { return e2e::exitCodeIn(dir_, kPollTries); }
  pid_t kvr7Pid() { return static_cast<pid_t>(std::atoi(readFile(dir_ / "pid").c_str())); }
  // The shell takes typed commands again: the normal screen with a visible cursor, the typed
  // text is echoed, the command runs and the terminal's modes are those from before the run.
  void expectShellUsable() {
    EXPECT_EQ(terminal_->paneValue("alternate_on"), "0");
    EXPECT_EQ(terminal_->paneValue("cursor_flag"), "1");
    terminal_->typeLine("echo usable-$((6*7)); stty -a > " + dir_.string() + "/after");
    EXPECT_TRUE(terminal_->waitForText("usable-42")) << terminal_->screen();
    EXPECT_TRUE(contains(terminal_->screen(), "echo usable-$((6*7))"))
        << "typed text is not echoed:\n"
        << terminal_->screen();
    for (int i = 0; i < kPollTries && !fs::exists(dir_ / "after"); ++i) {
      std::this_thread::sleep_for(kPollPause);
    }
    std::this_thread::sleep_for(kPollPause);
    const std::string before = readFile(dir_ / "before");
    EXPECT_TRUE(contains(before, "echo")) << "no terminal modes were written before the run";
    EXPECT_EQ(readFile(dir_ / "after"), before);
  }

  const std::string menuEntryF10_ = "F10   終了";
  std::string tmuxPath_;
  std::optional<support::TempDirectory> scratch_;  // made once the test is known to run
  fs::path dir_;
  std::unique_ptr<TmuxTerminal> terminal_;
  SimulatorOnTcp simulator_;
  RecordingRelay relay_;
};

TEST_F(Kvr7InTerminal, RunsFromTitleThroughHelpAndShellToTheClosingBanner) {
  const fs::path trace = dir_ / "line.trace";
  ASSERT_TRUE(startKvr7("device=27C512,rom=2.07", "KVR7_TRACE=" + trace.string()))
      << terminal_->screen();
  std::string screen = terminal_->screen();
  // Title on the console line, menu, help lines and the status window with what the programmer
  // reported.
  EXPECT_EQ(screenRow(screen, 24), "Ｋａｖｒｉｎ－７   Ver  1.05") << screen;
  EXPECT_TRUE(contains(screen, "メニュ－")) << screen;
  EXPECT_TRUE(contains(screen, "F1    デバイスの選択")) << screen;
  EXPECT_TRUE(contains(screen, "?      ヘルプ")) << screen;
  EXPECT_TRUE(contains(screen, "ESC    １つ前の画面に戻る")) << screen;
  EXPECT_TRUE(contains(screen, "ステ－タス")) << screen;
  EXPECT_TRUE(contains(rowWith(screen, "ROMﾊﾞｰｼﾞｮﾝ"), "V2.07")) << screen;
  EXPECT_TRUE(contains(rowWith(screen, "ﾃﾞﾊﾞｲｽ名"), "27C512")) << screen;
  EXPECT_TRUE(contains(rowWith(screen, "ﾃﾞﾊﾞｲｽ種"), "EPROM")) << screen;
  EXPECT_TRUE(contains(rowWith(screen, "ｴﾝﾄﾞｱﾄﾞﾚｽ"), "0FFFF")) << screen;
  // The menu puts no text cursor anywhere, so none is shown.
  EXPECT_EQ(terminal_->paneValue("cursor_flag"), "0");
  // Every cell at its own column: the right frame of the status window ends every row of it at
  // column 79, after the full-width and half-width texts alike.
  for (const char* text : {"ROMﾊﾞｰｼﾞｮﾝ", "ﾃﾞﾊﾞｲｽ名", "F3    デバイスの読込"}) {
    const std::string row = rowWith(screen, text);
    EXPECT_TRUE(row.size() >= 3 && row.compare(row.size() - 3, 3, "│") == 0) << row;
  }

  // The selection bar follows Down: the F2 entry is drawn in other colours than F1 now.
  const std::string f1 = "F1    デバイスの選択", f2 = "F2    ファイルの読込";
  const std::string barOnF1 = terminal_->styledScreen();
  terminal_->keys({"Down"});
  ASSERT_TRUE(terminal_->waitFor([&](const std::string&) {
    return rowWith(terminal_->styledScreen(), f2) != rowWith(barOnF1, f2);
  }));
  const std::string barOnF2 = terminal_->styledScreen();
  EXPECT_NE(rowWith(barOnF2, f1), rowWith(barOnF1, f1));
  terminal_->keys({"Up"});

  // "?" on F1 shows help topic 0 in the list window; Esc closes it.
  terminal_->keys({"?"});
  const std::vector<std::string> topic = helpTopicLines(0, 2);
  ASSERT_EQ(topic.size(), 2u);
  ASSERT_TRUE(terminal_->waitForText(topic[0])) << terminal_->screen();
  screen = terminal_->screen();
  EXPECT_TRUE(contains(screen, "HELP")) << screen;
  EXPECT_TRUE(contains(screen, topic[1])) << screen;
  EXPECT_TRUE(contains(screen, "╔")) << "the help window has its own frame\n" << screen;
  // A lone ESC counts after a short delay, not only when the next key comes.
  const auto escapeAt = std::chrono::steady_clock::now();
  terminal_->keys({"Escape"});
  ASSERT_TRUE(terminal_->waitForNoText(topic[0])) << terminal_->screen();
  EXPECT_LT(std::chrono::steady_clock::now() - escapeAt, std::chrono::milliseconds(1500));

  // ESC 0 is F10: the question comes, N keeps the program running.
  terminal_->keys({"Escape", "0"});
  ASSERT_TRUE(terminal_->waitForText("終了します (Y/N)")) << terminal_->screen();
  terminal_->keys({"n"});
  ASSERT_TRUE(terminal_->waitForNoText("終了します (Y/N)")) << terminal_->screen();
  EXPECT_TRUE(contains(terminal_->screen(), menuEntryF10_));

  // F9: an ordinary shell on an ordinary terminal; exit brings the screen back.
  terminal_->keys({"F9"});
  ASSERT_TRUE(terminal_->waitForText("EXITで戻ります")) << terminal_->screen();
  ASSERT_TRUE(terminal_->waitFor([&](const std::string& s) {
    return !contains(s, menuEntryF10_) && contains(s, TmuxTerminal::kPromptShown);
  })) << terminal_->screen();
  EXPECT_EQ(terminal_->paneValue("alternate_on"), "0");
  EXPECT_EQ(terminal_->paneValue("cursor_flag"), "1");
  terminal_->typeLine("echo in-shell-$((2+3)); stty -a > " + dir_.string() + "/in-shell");
  ASSERT_TRUE(terminal_->waitForText("in-shell-5")) << terminal_->screen();
  terminal_->typeLine("exit");
  ASSERT_TRUE(terminal_->waitForText(menuEntryF10_)) << terminal_->screen();
  EXPECT_TRUE(terminal_->waitForText("ROMﾊﾞｰｼﾞｮﾝ    V2.07")) << terminal_->screen();
  EXPECT_TRUE(contains(terminal_->screen(), "Ｋａｖｒｉｎ－７   Ver  1.05")) << terminal_->screen();
  EXPECT_EQ(readFile(dir_ / "in-shell"), readFile(dir_ / "before"));
  // The bar is back on F9: that entry is drawn as F1 was under the bar, F8 as an entry without.
  const std::string rebuilt = terminal_->styledScreen();
  EXPECT_EQ(styleAt(rebuilt, "F9    ＤＯＳ"), styleAt(barOnF1, f1));
  EXPECT_EQ(styleAt(rebuilt, "F8    ステータス"), styleAt(barOnF1, f2));
  EXPECT_NE(styleAt(barOnF1, f1), styleAt(barOnF1, f2));

  // F10 and Y: the closing banner on an ordinary terminal, exit code 0.
  terminal_->keys({"F10"});
  ASSERT_TRUE(terminal_->waitForText("終了します (Y/N)")) << terminal_->screen();
  terminal_->keys({"y"});
  ASSERT_TRUE(terminal_->waitForText("Kavrin-7 controler  1.05")) << terminal_->screen();
  EXPECT_EQ(exitCode(), 0);
  EXPECT_FALSE(contains(terminal_->screen(), menuEntryF10_)) << terminal_->screen();
  expectShellUsable();

  // The programmer was greeted and, at the end, set back to 9600 baud and switched off line.
  relay_.stop();
  const std::vector<std::string> sent = commandLines(relay_.fromPc());
  ASSERT_GE(sent.size(), 3u) << relay_.fromPc();
  EXPECT_EQ(sent.front(), "ON");
  EXPECT_EQ(sent[sent.size() - 2], "BP9600");
  EXPECT_EQ(sent.back(), "OF");
  // The program's own line trace shows the same bytes.
  ASSERT_TRUE(fs::exists(trace)) << "KVR7_TRACE wrote no trace";
  EXPECT_EQ(tracedSentBytes(readFile(trace)), relay_.fromPc());
}

// The text cursor is shown in an input field where the line editor puts it, and hidden again
// when the field is left.  The buffer settings screen asks for the start address.
TEST_F(Kvr7InTerminal, TheCursorIsShownWhereTheLineEditorPutsIt) {
  ASSERT_TRUE(startKvr7("device=27C256")) << terminal_->screen();
  terminal_->keys({"F6"});
  ASSERT_TRUE(terminal_->waitFor([](const std::string& s) {
    return contains(s, "スタ－トアドレスの設定");
  })) << terminal_->screen();
  terminal_->keys({"Enter"});
  ASSERT_TRUE(terminal_->waitFor([&](const std::string&) {
    return terminal_->paneValue("cursor_flag") == "1";
  })) << terminal_->screen();
  // The editor starts with the cursor on the field's first character.
  EXPECT_EQ(terminal_->paneValue("cursor_character"), "0");
  const int fieldColumn = std::atoi(terminal_->paneValue("cursor_x").c_str());
  const std::string fieldRow = terminal_->paneValue("cursor_y");
  auto cursorAt = [&](int offset) {
    return terminal_->waitFor([&](const std::string&) {
      return terminal_->paneValue("cursor_x") == std::to_string(fieldColumn + offset) &&
             terminal_->paneValue("cursor_y") == fieldRow;
    });
  };
  // Left and Delete from the terminal take the last digit away; a typed digit is appended.
  terminal_->keys({"Left", "DC"});
  ASSERT_TRUE(cursorAt(4)) << terminal_->screen();
  EXPECT_TRUE(contains(rowWith(terminal_->screen(), "ｱﾄﾞﾚｽ >"), "> 0000 ")) << terminal_->screen();
  terminal_->keys({"1"});
  ASSERT_TRUE(cursorAt(5)) << terminal_->screen();
  EXPECT_TRUE(contains(rowWith(terminal_->screen(), "ｱﾄﾞﾚｽ >"), "> 00001")) << terminal_->screen();
  EXPECT_EQ(terminal_->paneValue("cursor_character"), " ");
  terminal_->keys({"Escape"});
  ASSERT_TRUE(terminal_->waitFor([&](const std::string&) {
    return terminal_->paneValue("cursor_flag") == "0";
  })) << terminal_->screen();
}

// A start that fails before the screen is taken says why on an untouched terminal.
TEST_F(Kvr7InTerminal, ALineThatCannotBeOpenedEndsTheStartWithExitCodeOne) {
  launch("/dev/kvr7-no-such-line", "");
  EXPECT_EQ(exitCode(), 1);
  const std::string screen = terminal_->screen();
  EXPECT_TRUE(contains(screen, "/dev/kvr7-no-such-line")) << screen;
  EXPECT_TRUE(contains(screen, "通信が出来ません")) << screen;
  expectShellUsable();
}

// A drive map without a drive over the installed data directory (here the build tree's
// share/kvr7) still finds KVR7.DEV at start and KVR7.HLP for the help.
TEST_F(Kvr7InTerminal, FindsItsDataWhateverTheDrivesMap) {
  fs::create_directories(dir_ / "home");
  launch("sim", "KVR7_DRIVES=C=" + (dir_ / "home").string());
  ASSERT_TRUE(terminal_->waitForText(menuEntryF10_)) << terminal_->screen();
  terminal_->keys({"?"});
  const std::vector<std::string> topic = helpTopicLines(0, 1);
  ASSERT_EQ(topic.size(), 1u);
  EXPECT_TRUE(terminal_->waitForText(topic[0])) << terminal_->screen();
  terminal_->keys({"Escape"});
  ASSERT_TRUE(terminal_->waitForNoText(topic[0])) << terminal_->screen();
  terminal_->keys({"F10"});
  ASSERT_TRUE(terminal_->waitForText("終了します (Y/N)")) << terminal_->screen();
  terminal_->keys({"y"});
  EXPECT_EQ(exitCode(), 0);
}

// A terminal smaller than 80x25 is told so; made large again, the screen comes back.
TEST_F(Kvr7InTerminal, ATooSmallTerminalIsToldSoUntilItIsLargeAgain) {
  ASSERT_TRUE(startKvr7("device=27C256")) << terminal_->screen();
  terminal_->resize(60, 20);
  ASSERT_TRUE(terminal_->waitForText("80x25")) << terminal_->screen();
  EXPECT_TRUE(contains(terminal_->screen(), "60x20")) << terminal_->screen();
  EXPECT_FALSE(contains(terminal_->screen(), menuEntryF10_));
  terminal_->resize(80, 25);
  ASSERT_TRUE(terminal_->waitForText(menuEntryF10_)) << terminal_->screen();
  EXPECT_FALSE(contains(terminal_->screen(), "60x20"));
  terminal_->keys({"F10"});
  ASSERT_TRUE(terminal_->waitForText("終了します (Y/N)")) << terminal_->screen();
  terminal_->keys({"Enter"});
  EXPECT_EQ(exitCode(), 0);
}

// The screen is drawn in UTF-8 whatever the terminal: one without colours, one whose type has no
// description (a basic one is taken), and a locale that is not UTF-8.
class Kvr7OnAnUnusualTerminal : public Kvr7InTerminal,
                                public ::testing::WithParamInterface<const char*> {};

TEST_P(Kvr7OnAnUnusualTerminal, StillShowsTheScreenAndEndsCleanly) {
  ASSERT_TRUE(startKvr7("device=27C256", GetParam())) << terminal_->screen();
  const std::string screen = terminal_->screen();
  EXPECT_TRUE(contains(screen, "ROMﾊﾞｰｼﾞｮﾝ    V1.20")) << screen;
  EXPECT_TRUE(contains(screen, "┌ メニュ－ ")) << screen;
  EXPECT_TRUE(contains(screen, "Ｋａｖｒｉｎ－７   Ver  1.05")) << screen;
  // The bar is told apart from the other entries without colours too.
  const std::string styled = terminal_->styledScreen();
  EXPECT_NE(styleAt(styled, "F1    デバイスの選択"), styleAt(styled, "F2    ファイルの読込"));
  terminal_->keys({"F10"});
  ASSERT_TRUE(terminal_->waitForText("終了します (Y/N)")) << terminal_->screen();
  terminal_->keys({"Y"});
  EXPECT_EQ(exitCode(), 0);
  expectShellUsable();
}

INSTANTIATE_TEST_SUITE_P(Terminals, Kvr7OnAnUnusualTerminal,
                         ::testing::Values("TERM=vt100", "TERM=kvr7-no-such-terminal", "LC_ALL=C"),
                         [](const ::testing::TestParamInfo<const char*>& setting) {
                           std::string name;
                           for (const char* c = setting.param; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// The terminal is raw: Ctrl-C, Ctrl-Z, Ctrl-S, Ctrl-Q and Ctrl-\ are keys ("anything else" on the
// main menu), not signals and not flow control; kvr7 goes on and still quits with F10.
TEST_F(Kvr7InTerminal, ControlKeysAreKeysNotSignals) {
  ASSERT_TRUE(startKvr7("device=27C256")) << terminal_->screen();
  for (const char* key : {"C-c", "C-z", "C-s", "C-\\", "C-q"}) terminal_->keys({key});
  terminal_->keys({"Down"});
  ASSERT_TRUE(terminal_->waitFor([](const std::string&) { return true; }));
  EXPECT_TRUE(contains(terminal_->screen(), menuEntryF10_)) << terminal_->screen();
  EXPECT_FALSE(fs::exists(dir_ / "rc")) << "kvr7 ended on a control key";
  terminal_->keys({"F10"});
  ASSERT_TRUE(terminal_->waitForText("終了します (Y/N)")) << terminal_->screen();
  terminal_->keys({"y"});
  EXPECT_EQ(exitCode(), 0);
  expectShellUsable();
}

// A terminal that cannot place the cursor is refused before anything starts, saying why and which
// terminals work.
TEST_F(Kvr7InTerminal, ADumbTerminalIsRefused) {
  launch("sim", "TERM=dumb");
  EXPECT_EQ(exitCode(), 1);
  ASSERT_TRUE(terminal_->waitForText("cannot place the cursor")) << terminal_->screen();
  EXPECT_TRUE(contains(terminal_->screen(), "xterm")) << terminal_->screen();
  expectShellUsable();
}

// Ctrl-C is PgDn in the buffer editor: it pages down and kvr7 goes on.
TEST_F(Kvr7InTerminal, CtrlCPagesDownInTheBufferEditor) {
  ASSERT_TRUE(startKvr7("device=27C256")) << terminal_->screen();
  terminal_->keys({"F5"});
  ASSERT_TRUE(terminal_->waitForText("00000")) << terminal_->screen();
  terminal_->keys({"C-c"});
  ASSERT_TRUE(terminal_->waitForText("00100")) << terminal_->screen();
  EXPECT_FALSE(fs::exists(dir_ / "rc")) << "kvr7 ended on Ctrl-C";
  terminal_->keys({"Escape"});
  ASSERT_TRUE(terminal_->waitForText(menuEntryF10_)) << terminal_->screen();
  terminal_->keys({"F10"});
  ASSERT_TRUE(terminal_->waitForText("終了します (Y/N)")) << terminal_->screen();
  terminal_->keys({"y"});
  EXPECT_EQ(exitCode(), 0);
}

// Keys typed while kvr7 waits for a slow programmer at its start are not echoed, and nothing of
// them reaches the shell after kvr7 has ended.
TEST_F(Kvr7InTerminal, KeysTypedDuringASlowStartNeitherEchoNorLeak) {
  const int simPort = simulator_.start("device=27C256,fault=slow@1:3000");
  ASSERT_NE(simPort, 0);
  const int relayPort = relay_.start(simPort);
  ASSERT_NE(relayPort, 0);
  launch("tcp://127.0.0.1:" + std::to_string(relayPort), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  terminal_->type("zqxleak");
  terminal_->keys({"Enter"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(contains(terminal_->screen(), "zqxleak")) << terminal_->screen();
  ASSERT_TRUE(terminal_->waitForText(menuEntryF10_)) << terminal_->screen();
  terminal_->keys({"F10"});
  ASSERT_TRUE(terminal_->waitForText("終了します (Y/N)")) << terminal_->screen();
  terminal_->keys({"y"});
  EXPECT_EQ(exitCode(), 0);
  expectShellUsable();
  EXPECT_FALSE(contains(terminal_->screen(), "zqxleak")) << terminal_->screen();
}

// A SIGINT from outside ends kvr7 as F10 does: closing banner, BP and OF sent, exit code 0.
TEST_F(Kvr7InTerminal, SigintEndsItAsF10Does) {
  ASSERT_TRUE(startKvr7("device=27C256")) << terminal_->screen();
  ASSERT_EQ(kill(kvr7Pid(), SIGINT), 0);
  ASSERT_TRUE(terminal_->waitForText("Kavrin-7 controler  1.05")) << terminal_->screen();
  EXPECT_EQ(exitCode(), 0);
  expectShellUsable();
  relay_.stop();
  const std::vector<std::string> sent = commandLines(relay_.fromPc());
  ASSERT_GE(sent.size(), 2u) << relay_.fromPc();
  EXPECT_EQ(sent[sent.size() - 2], "BP9600");
  EXPECT_EQ(sent.back(), "OF");
}

// Ended by a signal while the main screen is up, kvr7 leaves an ordinary terminal behind.
class Kvr7EndedBySignal : public Kvr7InTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(Kvr7EndedBySignal, LeavesTheTerminalAsItFoundIt) {
  ASSERT_TRUE(startKvr7("device=27C256")) << terminal_->screen();
  const pid_t pid = kvr7Pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, GetParam()), 0);
  EXPECT_EQ(exitCode(), 128 + GetParam());
  ASSERT_TRUE(terminal_->waitForNoText(menuEntryF10_)) << terminal_->screen();
  expectShellUsable();
}

INSTANTIATE_TEST_SUITE_P(Signals, Kvr7EndedBySignal, ::testing::Values(SIGTERM, SIGHUP, SIGABRT),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(sigabbrev_np(signal.param));
                         });

}  // namespace
}  // namespace kvr7

namespace kvr7 {
namespace {

using e2e::secondsBetween;
using e2e::traceText;
using e2e::traceTime;
using e2e::waitForTrace;

// The most the terminal's key decoder may hold a lone ESC before it is a key (its escape delay,
// and on terminals without function keys the ESC-digit window).
constexpr double kEscDigitWindowS = 0.100;

// A program run of a 512-K-byte EPROM on realistic timing (about a minute), started from F3.
class Kvr7BreakOff : public Kvr7InTerminal {
 protected:
  bool startWithTrace() {
    trace_ = dir_ / "line.trace";
    return startKvr7("device=27C040,timing=realistic", "KVR7_TRACE=" + trace_.string());
  }
  // Starts the program operation; the mark of its command line in the trace.
  e2e::TraceMark startProgramming(int run) {
    terminal_->keys({"F3"});
    if (!terminal_->waitForText(" ブランクチェック")) return {};
    terminal_->keys({"Down", "Down", "Down", "Enter"});
    if (!terminal_->waitForText("ﾓ-ﾄﾞ(ALL")) return {};
    terminal_->keys({"Enter"});
    if (!terminal_->waitForText("よろしいですか？")) return {};
    terminal_->type("y");
    return waitForTrace(trace_, "PC> 50 47", run);
  }
  fs::path trace_;
};

TEST_F(Kvr7BreakOff, EscTwoSecondsIntoAnOperationIsOnTheLineWithin100Ms) {
  ASSERT_TRUE(startWithTrace()) << terminal_->screen();
  const e2e::TraceMark program = startProgramming(1);
  ASSERT_GE(program.seconds, 0) << terminal_->screen() << traceText(trace_);
  std::this_thread::sleep_until(program.seenAt + std::chrono::seconds(2));
  const auto pressedAt = e2e::TraceClock::now();
  terminal_->keys({"Escape"});
  ASSERT_GE(waitForTrace(trace_, "PC> 1B ").seconds, 0) << traceText(trace_);
  const double esc = traceTime(trace_, "PC> 1B ");
  const double latency = (esc - program.seconds) - secondsBetween(program.seenAt, pressedAt);
  // The link sends ESC within 100 ms of the key reaching it; the terminal's key decoder holds a
  // lone ESC first until no escape sequence can follow it.
  EXPECT_LT(latency, 0.100 + kEscDigitWindowS) << traceText(trace_);
  EXPECT_GT(esc - program.seconds, 1.9) << traceText(trace_);
  EXPECT_TRUE(terminal_->waitForText("処理を中止しました")) << terminal_->screen();
}

// Resized while the programmer works, the screen is drawn at its new size at once, not when the
// wait for the answer next looks at the keyboard (after up to 12 s): the notice of a terminal too
// small, the progress box when it is large again.  ESC typed under the notice breaks off.
TEST_F(Kvr7BreakOff, AResizeDuringAnOperationIsDrawnAtOnceAndEscStillBreaksOff) {
  ASSERT_TRUE(startWithTrace()) << terminal_->screen();
  const e2e::TraceMark program = startProgramming(1);
  ASSERT_GE(program.seconds, 0) << terminal_->screen() << traceText(trace_);
  constexpr int kSoon = 60;  // looks at the screen 100 ms apart: 6 s
  const auto shows = [this](const std::string& text) {
    return terminal_->waitFor([&](const std::string& s) { return contains(s, text); }, kSoon);
  };
  terminal_->resize(60, 20);
  ASSERT_TRUE(shows("60x20")) << terminal_->screen();
  terminal_->resize(80, 25);
  ASSERT_TRUE(shows("実行中")) << terminal_->screen();
  terminal_->resize(70, 22);
  ASSERT_TRUE(shows("70x22")) << terminal_->screen();
  terminal_->keys({"Escape"});
  EXPECT_GE(waitForTrace(trace_, "PC> 1B ").seconds, 0) << traceText(trace_);
  EXPECT_TRUE(contains(terminal_->screen(), "70x22")) << terminal_->screen();
  terminal_->resize(80, 25);
  EXPECT_TRUE(shows("処理を中止しました")) << terminal_->screen();
}

// SIGTERM or SIGHUP while the programmer works: ESC to the programmer, then the closing BP and OF,
// the terminal as it was, status 128 + the signal.
class Kvr7EndedBySignalMidOperation : public Kvr7BreakOff,
                                      public ::testing::WithParamInterface<int> {};

TEST_P(Kvr7EndedBySignalMidOperation, BreaksOffSendsItsClosingCommandsAndRestoresTheTerminal) {
  ASSERT_TRUE(startWithTrace()) << terminal_->screen();
  const e2e::TraceMark program = startProgramming(1);
  ASSERT_GE(program.seconds, 0) << terminal_->screen() << traceText(trace_);
  std::this_thread::sleep_until(program.seenAt + std::chrono::seconds(1));
  const pid_t pid = kvr7Pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, GetParam()), 0);
  EXPECT_EQ(exitCode(), 128 + GetParam());
  const double esc = traceTime(trace_, "PC> 1B ");
  const double answer = e2e::receivedTime(trace_, "34");
  const double baud = traceTime(trace_, "PC> 42 50 39 36 30 30");  // BP9600
  const double offline = traceTime(trace_, "PC> 4F 46 0D 0A");     // OF
  EXPECT_GT(esc, program.seconds) << traceText(trace_);
  EXPECT_GT(answer, esc) << traceText(trace_);
  EXPECT_GT(baud, answer) << traceText(trace_);
  EXPECT_GT(offline, baud) << traceText(trace_);
  ASSERT_TRUE(terminal_->waitForNoText(menuEntryF10_)) << terminal_->screen();
  expectShellUsable();
}

INSTANTIATE_TEST_SUITE_P(Signals, Kvr7EndedBySignalMidOperation, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(sigabbrev_np(signal.param));
                         });

}  // namespace
}  // namespace kvr7
