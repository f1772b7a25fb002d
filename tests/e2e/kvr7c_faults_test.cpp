// kvr7c as a user runs it, in a terminal of its own, while things go wrong: the programmer
// switched off, silent or talking garbage, the USB adapter pulled out during a save, a huge
// response file and garbage typed at the prompt.  Each run must end in bounded time with the
// report and exit status the user can act on, keep what reached the disk, and leave the
// terminal as it found it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "background_process.h"
#include "kvr7c_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_directory.h"

namespace kvr7::e2e {
namespace {

// The prompt at the start of a line; the help text also holds "KVR7C>" in its example.
constexpr const char* kPrompt = "\nKVR7C>";

using Clock = std::chrono::steady_clock;

using support::readFile;
using support::writeFile;

// kvr7c on a pseudo-terminal that the test keeps open, so that the terminal's settings can be
// compared after the program has gone.
class PtyRun {
 public:
  PtyRun(const std::vector<std::string>& args, const std::vector<std::string>& env,
         const std::filesystem::path& directory) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    tcgetattr(slave_, &before_);
    pid_ = fork();
    if (pid_ == 0) {
      ::close(master_);
      if (login_tty(dup(slave_)) != 0 || chdir(directory.c_str()) != 0) _exit(126);
      for (char** e = environ; *e != nullptr;) {
        const std::string entry = *e;
        if (entry.rfind("KVR7", 0) == 0) {
          unsetenv(entry.substr(0, entry.find('=')).c_str());
        } else {
          ++e;
        }
      }
      for (const std::string& e : withHintsChosen(env))
        setenv(e.substr(0, e.find('=')).c_str(), e.substr(e.find('=') + 1).c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(kKvr7c.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(kKvr7c.c_str(), argv.data());
      _exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  bool started() const { return pid_ > 0; }
  // Keys as a person types them: not within the moment the program clears the keyboard
  // after printing its prompt.
  void type(const std::string& keys) {
    waitFor("\x01never", 300);
    (void)!::write(master_, keys.data(), keys.size());
  }
  // True once text has appeared after the place of the last wait.
  bool waitFor(const std::string& text, int timeoutMs = 20'000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const std::size_t at = seen_.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      if (Clock::now() >= deadline) return false;
      drain(10);
    }
  }
  // The exit status once the program has ended within timeoutMs, else -1 (killed).
  int exitStatus(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        drain(50);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      drain(10);
    }
    return -1;
  }
  // The terminal's modes are those it had before the program started.
  ::testing::AssertionResult terminalAsBefore() const {
    termios after{};
    tcgetattr(slave_, &after);
    if (after.c_iflag != before_.c_iflag || after.c_oflag != before_.c_oflag ||
        after.c_cflag != before_.c_cflag || after.c_lflag != before_.c_lflag ||
        std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc) != 0) {
      return ::testing::AssertionFailure()
             << std::hex << "lflag " << before_.c_lflag << " -> " << after.c_lflag << ", iflag "
             << before_.c_iflag << " -> " << after.c_iflag;
    }
    return ::testing::AssertionSuccess();
  }
  const std::string& seen() const { return seen_; }
  std::size_t count(const std::string& text) const {
    std::size_t n = 0;
    for (std::size_t at = seen_.find(text); at != std::string::npos;
         at = seen_.find(text, at + 1)) {
      ++n;
    }
    return n;
  }

 private:
  void drain(int timeoutMs) {
    pollfd pfd{master_, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0) return;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) seen_.append(buffer, static_cast<std::size_t>(n));
  }
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string seen_;
  std::size_t mark_ = 0;
};

std::vector<std::string> simEnv(const std::string& simOptions) {
  return {"KVR7_COM1=sim", "KVR7_CODEPAGE=utf-8", "KVR7_SIM=" + simOptions};
}

const std::string kLinkFailure = "ERROR: 通信エラ－：ケ－ブル、電源を確認してください";
// One waiting limit of kvr7c (32.8 s) and room for start-up and the machine's load.
constexpr int kBoundMs = 50'000;

// The whole image a fresh programmer gives for "SH name,0,end" (its buffer RAM is erased).
std::string freshSave(const std::filesystem::path& dir, const std::string& end) {
  writeFile(dir / "SAVE.TXT", "SH FRESH.HEX,0," + end + "\nQ\n");
  PtyRun run({"@SAVE.TXT"}, simEnv("device=27C256"), dir);
  EXPECT_EQ(run.exitStatus(60'000), 0) << run.seen();
  return readFile(dir / "FRESH.HEX");
}

TEST(Kvr7cFaults, ProgrammerSwitchedOffAtAProgramIsWaitedForUntilEscThenWorksAgain) {
  TempDirectory dir{"kvr7cfault"};
  // Start-up sends ON, VR, US0, US1, US2: the sixth command is the PG.
  PtyRun run({}, simEnv("timing=realistic,fault=power@6:500"), dir.path);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitFor(kPrompt)) << run.seen();
  run.type("P\r");
  ASSERT_TRUE(run.waitFor("(Y/N)-->")) << run.seen();
  run.type("y\r");
  ASSERT_TRUE(run.waitFor("WAIT")) << run.seen();
  // Switched off, the programmer lost the PG: no answer comes, however long the wait.
  EXPECT_FALSE(run.waitFor("OK: SUM", 3000)) << run.seen();
  const auto pressed = Clock::now();
  run.type("\x1b");
  ASSERT_TRUE(run.waitFor("WARNING: user break", kBoundMs)) << run.seen();
  EXPECT_LT(Clock::now() - pressed, std::chrono::milliseconds(kBoundMs));
  ASSERT_TRUE(run.waitFor(kPrompt)) << run.seen();
  // Back on, it works again.
  // The blank check asks no question.
  run.type("B0,FF\r");
  EXPECT_TRUE(run.waitFor("OK", 20'000)) << run.seen();
  ASSERT_TRUE(run.waitFor(kPrompt)) << run.seen();
  run.type("Q\r");
  EXPECT_EQ(run.exitStatus(20'000), 0);
  EXPECT_EQ(run.seen().find("OK: SUM"), std::string::npos);
  EXPECT_TRUE(run.terminalAsBefore());
}

// A response file whose commands meet a programmer that goes off, stays silent or answers
// garbage: the report, status 1, no success, nothing after the failed command, the image file
// that was loaded untouched and the file of a save closed with what arrived.
struct LinkFaultCase {
  const char* name;
  const char* simOptions;
  const char* commands;
  const char* report;  // what the user reads
};

void PrintTo(const LinkFaultCase& c, std::ostream* os) {
  *os << c.name;
}

class Kvr7cLinkFaults : public ::testing::TestWithParam<LinkFaultCase> {};

TEST_P(Kvr7cLinkFaults, EndTheRunWithTheReportInBoundedTime) {
  const LinkFaultCase& c = GetParam();
  TempDirectory dir{"kvr7cfault"};
  const std::string image = freshSave(dir.path, "FFF");
  ASSERT_FALSE(image.empty());
  writeFile(dir.path / "IMG.HEX", image);
  writeFile(dir.path / "RUN.TXT", std::string(c.commands) + "BS12345\nQ\n");
  const auto started = Clock::now();
  PtyRun run({"@RUN.TXT"}, simEnv(c.simOptions), dir.path);
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.exitStatus(kBoundMs + 10'000), 1) << run.seen();
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(kBoundMs));
  EXPECT_NE(run.seen().find(c.report), std::string::npos) << run.seen();
  EXPECT_EQ(run.seen().find("OK"), std::string::npos) << run.seen();
  EXPECT_EQ(run.seen().find("12345"), std::string::npos) << "a command ran after the failure";
  EXPECT_EQ(readFile(dir.path / "IMG.HEX"), image);
  if (std::filesystem::exists(dir.path / "OUT.HEX")) {
    const std::string part = readFile(dir.path / "OUT.HEX");
    EXPECT_EQ(image.compare(0, part.size(), part), 0);
  }
  EXPECT_TRUE(run.terminalAsBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Kvr7cLinkFaults,
    ::testing::Values(
        LinkFaultCase{"PowerOffAtALoad", "fault=power@6:500", "LH IMG.HEX\n", kLinkFailure.c_str()},
        LinkFaultCase{"PowerOffAtASave", "fault=power@6:500", "SH OUT.HEX,0,FFF\n",
                      kLinkFailure.c_str()},
        LinkFaultCase{"SilenceAtStartUp", "fault=silence@1", "T\n", kLinkFailure.c_str()},
        LinkFaultCase{"SilenceToACommand", "fault=silence@6", "BS100\n", kLinkFailure.c_str()},
        LinkFaultCase{"GarbageAnswer", "fault=garbage@6,seed=3", "BS100\n", "ERROR: "},
        LinkFaultCase{"GarbageAtStartUp", "fault=garbage@2,seed=5", "T\n", "ERROR: "}),
    [](const ::testing::TestParamInfo<LinkFaultCase>& param) { return param.param.name; });

// kvr7sim serving a pseudo-terminal with realistic timing: the device a USB adapter would be.
// unplug() kills it, so that the line's reads fail as when the adapter is pulled out.
struct SimulatorProgram {
  SimulatorProgram() {
    if (!process.start({kKvr7sim, "--pty", "--sim", "timing=realistic"})) return;
    const std::string announced = process.readLine(10'000);
    if (announced.rfind("PTY ", 0) == 0) path = announced.substr(4);
  }
  void unplug() { process.stop(SIGKILL); }
  BackgroundProcess process;
  std::string path;
};

TEST(Kvr7cFaults, AdapterUnpluggedMidSaveIsALinkFailureAndTheFileKeepsWhatArrived) {
  ASSERT_EQ(access(kKvr7sim.c_str(), X_OK), 0) << kKvr7sim << " is not built";
  TempDirectory dir{"kvr7cfault"};
  const std::string image = freshSave(dir.path, "7FFF");
  SimulatorProgram sim;
  ASSERT_FALSE(sim.path.empty());
  writeFile(dir.path / "RUN.TXT", "SH OUT.HEX,0,7FFF\nQ\n");
  PtyRun run({"@RUN.TXT"}, {"KVR7_COM1=" + sim.path, "KVR7_CODEPAGE=utf-8"}, dir.path);
  ASSERT_TRUE(run.started());
  // At 9600 baud the 32-K-byte image takes over a minute: pull the plug after some records.
  ASSERT_TRUE(run.waitFor("Save =         40 line", 30'000)) << run.seen();
  sim.unplug();
  const auto unplugged = Clock::now();
  EXPECT_EQ(run.exitStatus(kBoundMs + 10'000), 1) << run.seen();
  EXPECT_LT(Clock::now() - unplugged, std::chrono::milliseconds(kBoundMs));
  EXPECT_NE(run.seen().find(kLinkFailure), std::string::npos) << run.seen();
  EXPECT_EQ(run.seen().find("OK: "), std::string::npos);
  // The device and why it failed are named at the end.
  EXPECT_NE(run.seen().find("COM1: " + sim.path + ": "), std::string::npos) << run.seen();
  // Every record the PC took is in the file: as many lines as the progress counted.
  const std::string part = readFile(dir.path / "OUT.HEX");
  EXPECT_GE(part.size(), 40u * 45u);
  EXPECT_LT(part.size(), image.size());
  EXPECT_EQ(image.compare(0, part.size(), part), 0);
  const std::size_t lines = static_cast<std::size_t>(std::count(part.begin(), part.end(), '\n'));
  const std::size_t last = run.seen().rfind("Save =");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(std::stoul(run.seen().substr(last + 6)), lines);
  EXPECT_TRUE(run.terminalAsBefore());
}

TEST(Kvr7cFaults, ATenThousandLineResponseFileRunsToItsEnd) {
  TempDirectory dir{"kvr7cfault"};
  std::string file;
  const std::string longComment = "; " + std::string(110, '=') + " Q and more";
  for (int i = 0; i < 10'000; ++i) {
    if (i % 1000 == 500) {
      file += "BT " + std::string(i % 2000 == 500 ? "H" : "L") + " ; switch it\r\n";
    } else if (i % 3 == 0) {
      file += longComment + "\r\n";  // a full-length comment with a command letter in it
    } else if (i % 3 == 1) {
      file += "   \t; comment " + std::to_string(i) + "\n";
    } else {
      file += "\n";
    }
  }
  file += "BS12ABC ; the last command, well past the rest\n";
  writeFile(dir.path / "BIG.TXT", file);
  const auto started = Clock::now();
  PtyRun run({"@BIG.TXT"}, simEnv("device=27C256"), dir.path);
  ASSERT_TRUE(run.started());
  // Without Q the file ends at the prompt.
  ASSERT_TRUE(run.waitFor(kPrompt, 60'000)) << run.seen().substr(run.seen().size() - 400);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(60));
  EXPECT_EQ(run.seen().find("ERROR"), std::string::npos) << run.seen();
  EXPECT_EQ(run.count("*Buffer type"), 10u);
  run.type("BS\r");
  EXPECT_TRUE(run.waitFor("12ABC")) << run.seen().substr(run.seen().size() - 400);
  run.type("Q\r");
  EXPECT_EQ(run.exitStatus(20'000), 0);
  EXPECT_TRUE(run.terminalAsBefore());
}

TEST(Kvr7cFaults, BinaryGarbageTypedAtThePromptIsACommandErrorAndQStillQuits) {
  TempDirectory dir{"kvr7cfault"};
  PtyRun run({}, {"KVR7_COM1=sim", "KVR7_CODEPAGE=932"}, dir.path);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitFor(kPrompt)) << run.seen();
  std::mt19937 random(7);
  const int lines = 12;
  for (int i = 0; i < lines; ++i) {
    // Lines begin with a byte no command starts with; the terminal's own control keys
    // (interrupt, suspend, end of input, line editing) are left out, as they are not data.
    std::string line(1, static_cast<char>(0x80 + random() % 0x80));
    const std::size_t length = i == 0 ? 400 : 1 + random() % 60;
    while (line.size() < length) {
      const auto b = static_cast<unsigned char>(random() % 256);
      if (b < 0x20 || b == 0x7F) continue;
      line.push_back(static_cast<char>(b));
    }
    run.type(line + "\r");
    ASSERT_TRUE(run.waitFor(kPrompt, 20'000)) << "line " << i << ": " << run.seen();
  }
  EXPECT_GE(run.count("ERROR: "), static_cast<std::size_t>(lines)) << run.seen();
  run.type("Q\r");
  EXPECT_EQ(run.exitStatus(20'000), 0) << run.seen();
  EXPECT_TRUE(run.terminalAsBefore());
}

TEST(Kvr7cFaults, EveryWayOutLeavesTheTerminalAsItWas) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* runFile;  // RUN.TXT, "" none
    const char* typed;    // keys typed once the program waits
    int status;
  };
  const Case cases[] = {
      {"Q at the prompt", {}, "", "Q\r", 0},
      {"end of input at the prompt", {}, "", "\x04", 0},
      {"a bad speed", {"-S1234"}, "", "", 1},
      {"a failing command in a response file", {"@RUN.TXT"}, "X\n", "", 1},
      {"ESC at a pause", {"@RUN.TXT"}, "K\n", "\x1b", 1},
      {"a key at a pause, then Q", {"@RUN.TXT"}, "K\nQ\n", "z", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir{"kvr7cfault"};
    if (*c.runFile != '\0') writeFile(dir.path / "RUN.TXT", c.runFile);
    PtyRun run(c.args, simEnv("device=27C256"), dir.path);
    ASSERT_TRUE(run.started());
    if (*c.typed != '\0') {
      ASSERT_TRUE(run.waitFor(c.args.empty() ? "KVR7C>" : "*Pause")) << run.seen();
      run.waitFor("\x01never", 500);  // the keyboard is being polled
      run.type(c.typed);
    }
    EXPECT_EQ(run.exitStatus(20'000), c.status) << run.seen();
    EXPECT_TRUE(run.terminalAsBefore());
  }
}

}  // namespace
}  // namespace kvr7::e2e
