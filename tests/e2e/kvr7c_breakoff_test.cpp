// Breaking off what runs in kvr7c, as a user at a terminal, a script or a service manager would:
// ESC and Ctrl-C at once while the programmer works, SIGTERM and SIGHUP in the middle of an
// operation, a wait limit where no key can come, a network peer that goes away.  The trace of
// the line (KVR7_TRACE) shows when each byte went out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "background_process.h"
#include "kvr7c_terminal_session.h"
#include "line_trace.h"

namespace kvr7::e2e {
namespace {

using ::testing::HasSubstr;
using Clock = TraceClock;
namespace fs = std::filesystem;

constexpr const char* kProgramLine = "PC> 50 47";  // PG...
constexpr const char* kEscByte = "PC> 1B ";
constexpr const char* kBreakAnswer = "34\r\n";

TEST(Kvr7cBreakOff, EscCtrlCAndSigintGoOutWithin100MsWhileCtrlCAtThePromptDoesNothing) {
  TempDirectory dir("kvr7c_breakoff");
  const fs::path trace = dir.path / "line.trace";
  // A 512-K-byte EPROM on realistic timing: programming it takes about a minute.
  TerminalSession session("device=27C040,timing=realistic", {"KVR7_TRACE=" + trace.string()});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("Save Bin file\r\nKVR7C>")) << session.seen();
  struct Way {
    const char* name;
    std::function<void()> press;
  };
  const std::vector<Way> ways = {
      {"ESC typed", [&] { session.type("\x1b"); }},
      {"Ctrl-C typed", [&] { session.type("\x03"); }},
      {"kill -INT", [&] { kill(session.pid(), SIGINT); }},
  };
  int run = 0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ++run;
    // Ctrl-C at the prompt and at the question breaks nothing off.
    session.type("\x03");
    session.type("P\r");
    ASSERT_TRUE(session.waitFor("  Set parameter OK? (Y/N)-->")) << session.seen();
    session.type("\x03");
    session.type("y\r");
    const TraceMark program = waitForTrace(trace, kProgramLine, run);
    ASSERT_GE(program.seconds, 0) << readFile(trace);
    std::this_thread::sleep_until(program.seenAt + std::chrono::seconds(2));
    const auto pressedAt = Clock::now();
    way.press();
    ASSERT_TRUE(session.waitFor("WARNING: user break\r\n", 10'000)) << session.seen();
    ASSERT_TRUE(session.waitFor("KVR7C>")) << session.seen();
    const double esc = traceTime(trace, kEscByte, run);
    ASSERT_GE(esc, 0) << readFile(trace);
    const double latency = (esc - program.seconds) - secondsBetween(program.seenAt, pressedAt);
    EXPECT_LT(latency, 0.100) << readFile(trace);
    EXPECT_GT(esc - program.seconds, 1.9) << "broken off before the key:\n" << readFile(trace);
  }
  session.type("Q\r");
  EXPECT_EQ(session.exitStatus(), 0) << session.seen();
}

// SIGTERM or SIGHUP while the programmer works or a save runs: the programmer is told ESC and
// answers, the saved file holds only whole records, the terminal is as it was found, and the
// status is 128 + the signal.
class Kvr7cEndedBySignal : public ::testing::TestWithParam<int> {};

TEST_P(Kvr7cEndedBySignal, BreaksOffTheOperationAndPutsEverythingBack) {
  const int sig = GetParam();
  for (const std::string command : {"P", "SH OUT.HEX,0,7FFFF"}) {
    SCOPED_TRACE(command);
    TempDirectory dir("kvr7c_signal");
    const fs::path trace = dir.path / "line.trace";
    TerminalSession session("device=27C040,timing=realistic", {"KVR7_TRACE=" + trace.string()}, {},
                            dir.path.string());
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitFor("Save Bin file\r\nKVR7C>")) << session.seen();
    session.type(command + "\r");
    ASSERT_TRUE(session.waitFor("  Set parameter OK? (Y/N)-->")) << session.seen();
    session.type("y\r");
    const std::string commandBytes = command == "P" ? kProgramLine : "PC> 53 48";  // SH
    const TraceMark started = waitForTrace(trace, commandBytes);
    ASSERT_GE(started.seconds, 0) << readFile(trace);
    std::this_thread::sleep_until(started.seenAt + std::chrono::seconds(2));
    ASSERT_EQ(kill(session.pid(), sig), 0);
    const auto signalledAt = Clock::now();
    EXPECT_EQ(session.exitStatus(), 128 + sig) << session.seen();
    EXPECT_LT(secondsBetween(signalledAt, Clock::now()), 2.0);
    EXPECT_GE(traceTime(trace, kEscByte), 0) << readFile(trace);
    EXPECT_GE(receivedTime(trace, kBreakAnswer), 0) << readFile(trace);
    // The pseudo-terminal's modes as it was made (line mode, echo), not the prompt's own.
    termios after{};
    ASSERT_TRUE(session.terminalModes(&after));
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO});
    EXPECT_EQ(after.c_iflag & ICRNL, tcflag_t{ICRNL});
    if (command != "P") {
      const std::string saved = readFile(dir.path / "OUT.HEX");
      EXPECT_FALSE(saved.empty());
      std::istringstream lines(saved);
      std::string line;
      while (std::getline(lines, line)) {
        ASSERT_EQ(line.rfind(':', 0), 0u) << line;
        ASSERT_EQ(line.back(), '\r') << "a record cut short: " << line;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, Kvr7cEndedBySignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(sigabbrev_np(signal.param));
                         });

TEST(Kvr7cBreakOff, WithoutAKeyboardTheWaitLimitEndsALongOperation) {
  TempDirectory dir("kvr7c_limit");
  const fs::path trace = dir.path / "line.trace";
  // The program command is lost: the programmer never answers it.
  RunRequest request({"P", "Q"},
                     {"KVR7_COM1=sim", "KVR7_CODEPAGE=utf-8", "KVR7_WAIT_LIMIT=2",
                      "KVR7_SIM=fault=silence@6", "KVR7_TRACE=" + trace.string(), "KVR7_HINTS=1"});
  const auto started = Clock::now();
  const RunResult r = runKvr7c(request);
  EXPECT_LT(secondsBetween(started, Clock::now()), 10.0);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("通信エラ－"));
  EXPECT_THAT(r.err, HasSubstr("KVR7_WAIT_LIMIT=2 s"));
  // The port's English line names the time really waited.
  EXPECT_THAT(r.err, HasSubstr("no answer from the programmer within 2 s"));
  // Broken off as by ESC, at the limit (an idle wait without a keyboard wakes five times a
  // second, so within a fifth of a second of it).
  const double program = traceTime(trace, kProgramLine);
  const double esc = traceTime(trace, kEscByte);
  ASSERT_GE(program, 0) << readFile(trace);
  EXPECT_GE(esc - program, 2.0) << readFile(trace);
  EXPECT_LT(esc - program, 2.3) << readFile(trace);
}

TEST(Kvr7cBreakOff, ANetworkPeerThatClosesEndsTheOperationAtOnce) {
  BackgroundProcess simulator;
  ASSERT_TRUE(simulator.start(
      {kKvr7sim, "--tcp", "127.0.0.1:0", "--sim", "device=27C040,timing=realistic"}));
  const std::string listening = simulator.readLine(5000);
  ASSERT_EQ(listening.rfind("TCP ", 0), 0u) << listening;
  const std::string address = listening.substr(4);
  std::thread closer([&simulator] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    simulator.stop(SIGKILL);
  });
  const auto started = Clock::now();
  const RunResult r =
      runKvr7c(RunRequest({"P", "Q"}, {"KVR7_COM1=tcp://" + address, "KVR7_CODEPAGE=utf-8"}));
  const double took = secondsBetween(started, Clock::now());
  closer.join();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("通信エラ－"));
  EXPECT_THAT(r.err, HasSubstr("COM1: " + address + ": connection closed"));
  // Three seconds until the peer goes, not a waiting limit of 32.8 s after it.
  EXPECT_LT(took, 4.5);
}

}  // namespace
}  // namespace kvr7::e2e
