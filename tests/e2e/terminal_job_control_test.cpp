// kvr7c and kvr7 stopped and continued as jobs of an interactive bash in a real terminal (tmux):
// Ctrl-Z at kvr7c's prompt and during an operation, SIGSTOP and SIGTSTP sent to kvr7's job from
// outside, each followed by fg.  bash puts its own terminal modes back whenever a job stops, so a
// program that does not take its own again when it goes on runs in the shell's mode: echo on, a
// line read only after Enter.  The programmer is the built-in simulator.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/temp_directory.h"
#include "tmux_terminal.h"

namespace kvr7 {
namespace {

namespace fs = std::filesystem;
using e2e::TmuxTerminal;

const std::string kKvr7c = std::string(KVR7_BINARY_DIR) + "/bin/kvr7c";
const std::string kKvr7 = std::string(KVR7_BINARY_DIR) + "/bin/kvr7";
const std::string kMenuEntryF10 = "F10   終了";
// A program run of a 512-K-byte EPROM at realistic timing lasts about a minute.
const std::string kLongRun = "device=27C040,timing=realistic";

bool has(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The screen's rows after the last one that holds text.
std::string after(const std::string& screen, const std::string& text) {
  const std::size_t at = screen.rfind(text);
  return at == std::string::npos ? std::string() : screen.substr(at + text.size());
}

class JobControl : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tmux = e2e::findTmux();
    if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
    if (access("/usr/bin/bash", X_OK) != 0 && access("/bin/bash", X_OK) != 0) {
      GTEST_SKIP() << "bash is not installed";
    }
    ASSERT_EQ(access(kKvr7c.c_str(), X_OK), 0) << "kvr7c is not built";
    ASSERT_EQ(access(kKvr7.c_str(), X_OK), 0) << "kvr7 is not built";
    scratch_.emplace("kvr7jobs");
    dir_ = scratch_->path;
    ASSERT_FALSE(dir_.empty());
    terminal_ = std::make_unique<TmuxTerminal>(tmux, dir_);
    ASSERT_TRUE(terminal_->start(shell())) << terminal_->screen();
  }
  virtual TmuxTerminal::Shell shell() const { return TmuxTerminal::Shell::Bash; }
  void TearDown() override {
    if (pid_ > 0 && pid_ != shellPid_) kill(pid_, SIGKILL);
    terminal_.reset();
    scratch_.reset();
  }

  // Runs program as a job of the shell, the job's only process (as a user starts it), and waits
  // until the shell has given it the terminal.
  void launch(const std::string& program, const std::string& simOptions) {
    shellPid_ = static_cast<pid_t>(std::atoi(terminal_->paneValue("pane_pid").c_str()));
    terminal_->typeLine("cd " + dir_.string());
    terminal_->typeLine("env KVR7_COM1=sim KVR7_SIM=" + simOptions +
                        " KVR7_CODEPAGE=utf-8 KVR7_HINTS=0 COMSPEC=/bin/sh " + program);
    for (int i = 0; i < 200 && (pid_ = foreground()) == shellPid_; ++i) {
      std::this_thread::sleep_for(e2e::kScreenPollPause);
    }
  }
  // The terminal's foreground process group, as the shell's process shows it (0: unknown).
  pid_t foreground() const {
    std::ifstream stat("/proc/" + std::to_string(shellPid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t afterName = text.rfind(')');
    if (afterName == std::string::npos) return 0;
    // After the name: state, parent, process group, session, terminal, its foreground group.
    std::istringstream fields(text.substr(afterName + 1));
    std::string state, parent, group, session, tty;
    pid_t foregroundGroup = 0;
    fields >> state >> parent >> group >> session >> tty >> foregroundGroup;
    return foregroundGroup;
  }
  // The signal to the job, as the terminal sends Ctrl-Z's.
  void signalJob(int sig) { ASSERT_EQ(kill(-pid_, sig), 0); }
  // The exit code the shell saw once the job has ended (-1 when it did not end in time).
  int exitCode() {
    for (int i = 0; i < 200 && foreground() != shellPid_; ++i) {
      std::this_thread::sleep_for(e2e::kScreenPollPause);
    }
    terminal_->typeLine("echo rc=$?");
    if (!terminal_->waitForText("\nrc=")) return -1;
    const std::string screen = terminal_->screen();
    return std::atoi(screen.c_str() + screen.rfind("\nrc=") + 4);
  }
  // The job has stopped and the shell reads commands: fg brings it back.
  void waitStoppedThenFg() {
    ASSERT_TRUE(terminal_->waitForText("Stopped")) << terminal_->screen();
    ASSERT_TRUE(terminal_->waitFor([](const std::string& s) {
      return has(after(s, "Stopped"), TmuxTerminal::kPromptShown);
    })) << terminal_->screen();
    terminal_->typeLine("fg");
  }

  std::optional<support::TempDirectory> scratch_;  // made once the test is known to run
  fs::path dir_;
  std::unique_ptr<TmuxTerminal> terminal_;
  pid_t shellPid_ = 0;
  pid_t pid_ = 0;
};

// Typed before Ctrl-Z, "T2" is still the line after fg and is shown again with the prompt; the
// keys typed then are edited as before (no echo of the terminal's own, arrows as keys).
TEST_F(JobControl, Kvr7cAtItsPromptTakesItsTerminalAgainAndShowsTheLineBeingTyped) {
  launch(kKvr7c, "device=27C256");
  ASSERT_TRUE(terminal_->waitForText("KVR7C>")) << terminal_->screen();
  terminal_->type("T2");
  ASSERT_TRUE(terminal_->waitForText("KVR7C>T2")) << terminal_->screen();
  terminal_->keys({"C-z"});
  waitStoppedThenFg();
  ASSERT_TRUE(terminal_->waitFor([](const std::string& s) {
    return has(after(s, "fg\n"), "KVR7C>T2");
  })) << terminal_->screen();
  terminal_->type("x");
  terminal_->keys({"BSpace", "Left", "Right"});
  terminal_->typeLine("0");
  ASSERT_TRUE(terminal_->waitFor([](const std::string& s) {
    return has(after(s, "fg\n"), "KVR7C>T20\n*Device select");
  })) << terminal_->screen();
  EXPECT_FALSE(has(terminal_->screen(), "^[")) << terminal_->screen();
  terminal_->typeLine("Q");
  EXPECT_EQ(exitCode(), 0) << terminal_->screen();
}

// Ctrl-Z while the programmer works, then fg: ESC still breaks the operation off.
TEST_F(JobControl, Kvr7cStoppedDuringAnOperationStillBreaksItOffWithEsc) {
  launch(kKvr7c, kLongRun);
  ASSERT_TRUE(terminal_->waitForText("KVR7C>")) << terminal_->screen();
  terminal_->typeLine("P");
  ASSERT_TRUE(terminal_->waitForText("(Y/N)-->")) << terminal_->screen();
  terminal_->typeLine("y");
  ASSERT_TRUE(terminal_->waitForText("WAIT")) << terminal_->screen();
  terminal_->keys({"C-z"});
  waitStoppedThenFg();
  ASSERT_TRUE(terminal_->waitForText("fg\n")) << terminal_->screen();
  // The program run goes on for about a minute: a break-off shows well before.
  bool broken = false;
  for (int attempt = 0; attempt < 10 && !broken; ++attempt) {
    terminal_->keys({"Escape"});
    broken = terminal_->waitFor([](const std::string& s) { return has(s, "user break"); }, 20);
  }
  EXPECT_TRUE(broken) << terminal_->screen();
  terminal_->typeLine("Q");
  EXPECT_EQ(exitCode(), 0) << terminal_->screen();
}

// kvr7 stopped from outside, by SIGSTOP (which it cannot catch) or SIGTSTP (before which it
// gives the terminal back), then fg: the whole screen again, keys without Enter.
class Kvr7JobControl : public JobControl, public ::testing::WithParamInterface<int> {};

TEST_P(Kvr7JobControl, TakesItsTerminalAgainAndDrawsTheWholeScreen) {
  launch(kKvr7, "device=27C256");
  ASSERT_TRUE(terminal_->waitForText(kMenuEntryF10)) << terminal_->screen();
  signalJob(GetParam());
  if (GetParam() == SIGTSTP) {
    // The terminal is the shell's as it was: the normal screen, the shell's prompt on it.
    ASSERT_TRUE(terminal_->waitForText("Stopped")) << terminal_->screen();
    for (int i = 0; i < 100 && terminal_->paneValue("alternate_on") != "0"; ++i) {
      std::this_thread::sleep_for(e2e::kScreenPollPause);
    }
    EXPECT_EQ(terminal_->paneValue("alternate_on"), "0");
    EXPECT_EQ(terminal_->paneValue("cursor_flag"), "1");
    EXPECT_FALSE(has(terminal_->screen(), kMenuEntryF10)) << terminal_->screen();
  }
  waitStoppedThenFg();
  ASSERT_TRUE(terminal_->waitFor([](const std::string& s) {
    return has(s, kMenuEntryF10) && !has(s, "Stopped") && !has(s, "fg");
  })) << terminal_->screen();
  terminal_->keys({"F10"});
  ASSERT_TRUE(terminal_->waitForText("終了します (Y/N)")) << terminal_->screen();
  terminal_->keys({"y"});
  EXPECT_EQ(exitCode(), 0) << terminal_->screen();
}

INSTANTIATE_TEST_SUITE_P(Signals, Kvr7JobControl, ::testing::Values(SIGSTOP, SIGTSTP),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(sigabbrev_np(signal.param));
                         });

// Under a shell that does not put its own terminal modes back when a job stops (/bin/sh here), the
// terminal is usable while the job is stopped only if the program gave it back as it found it:
// kvr7c stopped by Ctrl-Z at its prompt, kvr7 by a SIGTSTP from outside.
class StoppedUnderAPlainShell : public JobControl,
                                public ::testing::WithParamInterface<const char*> {
 protected:
  TmuxTerminal::Shell shell() const override { return TmuxTerminal::Shell::Posix; }
};

TEST_P(StoppedUnderAPlainShell, TheShellHasItsTerminalAsItWasWhileTheJobIsStopped) {
  const bool isKvr7 = std::string(GetParam()) == "kvr7";
  launch(isKvr7 ? kKvr7 : kKvr7c, "device=27C256");
  ASSERT_TRUE(terminal_->waitForText(isKvr7 ? kMenuEntryF10 : "KVR7C>")) << terminal_->screen();
  if (isKvr7) {
    signalJob(SIGTSTP);
  } else {
    terminal_->keys({"C-z"});
  }
  ASSERT_TRUE(terminal_->waitFor([](const std::string& s) {
    return has(after(s, "Stopped"), TmuxTerminal::kPromptShown);
  })) << terminal_->screen();
  terminal_->typeLine("echo usable-$((6*7))");
  ASSERT_TRUE(terminal_->waitForText("usable-42")) << terminal_->screen();
  EXPECT_TRUE(has(terminal_->screen(), "echo usable-$((6*7))")) << terminal_->screen();
  terminal_->typeLine("fg");
  if (isKvr7) {
    ASSERT_TRUE(terminal_->waitForText(kMenuEntryF10)) << terminal_->screen();
    terminal_->keys({"F10"});
    ASSERT_TRUE(terminal_->waitForText("終了します (Y/N)")) << terminal_->screen();
    terminal_->keys({"y"});
  } else {
    ASSERT_TRUE(terminal_->waitFor([](const std::string& s) {
      return has(after(s, "usable-42"), "KVR7C>");
    })) << terminal_->screen();
    terminal_->typeLine("Q");
  }
  EXPECT_EQ(exitCode(), 0) << terminal_->screen();
}

INSTANTIATE_TEST_SUITE_P(Programs, StoppedUnderAPlainShell, ::testing::Values("kvr7", "kvr7c"));

}  // namespace
}  // namespace kvr7
