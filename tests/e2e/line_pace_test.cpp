// kvr7c against kvr7sim on a pseudo-terminal at a real baud rate, with the simulator's trace as
// the judge of the wire: the PC keeps to the pace of the wire (its own trace and the wire's
// agree), ESC typed during a load reaches the programmer at once, and a line whose device went
// away is opened again at the next command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "background_process.h"
#include "kvr7c_terminal_session.h"
#include "line_trace.h"

namespace kvr7::e2e {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// kvr7sim on a pseudo-terminal behind the path line, at realistic timing, tracing the wire.
bool startSimulator(BackgroundProcess& sim, const fs::path& line, unsigned baud,
                    const fs::path& trace) {
  if (!sim.start({kKvr7sim, "--pty", "--link", line.string(), "--sim",
                  "timing=realistic,device=27C512,baud=" + std::to_string(baud), "--trace",
                  trace.string()})) {
    return false;
  }
  return sim.readLine(5000).rfind("PTY ", 0) == 0;
}

// An Intel HEX file of size bytes (16 a record) and its end record.
void writeHexImage(const fs::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t a = 0; a < size; a += 16) {
    unsigned sum = 16u + static_cast<unsigned>(((a >> 8) & 0xFF) + (a & 0xFF));
    char head[16];
    std::snprintf(head, sizeof head, ":10%04X00", static_cast<unsigned>(a & 0xFFFF));
    out << head;
    for (std::size_t i = 0; i < 16; ++i) {
      const unsigned byte = static_cast<unsigned>((a * 7 + i * 13) & 0xFF);
      sum += byte;
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", byte);
      out << hex;
    }
    char check[8];
    std::snprintf(check, sizeof check, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out << check;
  }
  out << ":00000001FF\n";
}

// The time at which the first byte 1B sent by the PC crossed the line: its burst's time plus the
// bytes before it in the burst at the line's speed; negative when none did.
double escTime(const fs::path& trace, unsigned baud) {
  for (const TraceLine& line : traceLines(trace)) {
    const std::size_t at = line.text.find("PC> ");
    if (at == std::string::npos) continue;
    std::istringstream hex(line.text.substr(at + 4, 48));
    std::string byte;
    for (int index = 0; hex >> byte; ++index) {
      if (byte == "1B") return line.seconds + index * 10.0 / baud;
    }
  }
  return -1;
}

// The time of the last trace line with bytes from the PC.
double lastSentTime(const fs::path& trace) {
  double last = -1;
  for (const TraceLine& line : traceLines(trace)) {
    if (line.text.find("PC> ") != std::string::npos) last = line.seconds;
  }
  return last;
}

double firstSentTime(const fs::path& trace) {
  for (const TraceLine& line : traceLines(trace)) {
    if (line.text.find("PC> ") != std::string::npos) return line.seconds;
  }
  return -1;
}

// A load at 9600 baud: the PC hands the bytes over as the wire carries them, so the PC's own
// trace and the wire's end together (a pseudo-terminal would take 20 KB at once).
TEST(LineAtARealBaudRate, TheLoadKeepsToThePaceOfTheWire) {
  TempDirectory dir("line_pace");
  BackgroundProcess sim;
  ASSERT_TRUE(startSimulator(sim, dir.path / "line", 9600, dir.path / "wire.trace"));
  writeHexImage(dir.path / "IMG.HEX", 1024);  // 2.9 KB of records: 3 s at 9600 baud
  RunRequest request({"LHIMG.HEX", "Q"},
                     {"KVR7_COM1=" + (dir.path / "line").string(), "KVR7_CODEPAGE=utf-8",
                      "KVR7_TRACE=" + (dir.path / "pc.trace").string()});
  request.directory = dir.path.string();
  const RunResult r = runKvr7c(request);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("OK: Load = 65 line"));
  sim.stop();
  const double pc = lastSentTime(dir.path / "pc.trace") - firstSentTime(dir.path / "pc.trace");
  const double wire =
      lastSentTime(dir.path / "wire.trace") - firstSentTime(dir.path / "wire.trace");
  EXPECT_GT(wire, 2.5) << readFile(dir.path / "wire.trace");
  // A short slack (64 bytes, 67 ms at 9600 baud) and the traces' own bursts.
  EXPECT_LT(wire - pc, 0.5) << "the PC ran ahead of the wire by " << wire - pc << " s";
}

// The last lines of a trace, for a failure's report.
std::string tailOf(const std::string& text) {
  std::size_t at = text.size();
  for (int lines = 0; lines < 40 && at > 0; ++lines) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at);
}

// The time of the last trace line that holds text, or negative.
double lastTime(const fs::path& trace, const std::string& text) {
  double last = -1;
  for (const TraceLine& line : traceLines(trace)) {
    if (line.text.find(text) != std::string::npos) last = line.seconds;
  }
  return last;
}

// ESC typed during an operation reaches the programmer within 100 ms of the key, on the wire;
// the dump, which has no operation running in the programmer, asks for no row after it.
struct EscCase {
  const char* name;
  const char* command;
  bool confirm;      // asks "Set parameter OK?"
  const char* mark;  // the command's first bytes on the wire
  bool escSent;      // ESC goes out (else: no request follows the key)
};

class EscDuringAnOperation : public ::testing::TestWithParam<std::tuple<EscCase, unsigned>> {};

TEST_P(EscDuringAnOperation, ReachesTheProgrammerAtOnce) {
  const auto& [c, baud] = GetParam();
  TempDirectory dir("line_pace_esc");
  const fs::path wire = dir.path / "wire.trace";
  BackgroundProcess sim;
  ASSERT_TRUE(startSimulator(sim, dir.path / "line", baud, wire));
  writeHexImage(dir.path / "IMG.HEX", 16384);
  const fs::path pcTrace = dir.path / "pc.trace";
  TerminalSession session(
      "", {"KVR7_COM1=" + (dir.path / "line").string(), "KVR7_TRACE=" + pcTrace.string()},
      {"-S" + std::to_string(baud)}, dir.path.string());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("Save Bin file\r\nKVR7C>")) << session.seen();
  session.type(std::string(c.command) + "\r");
  if (c.confirm) {
    ASSERT_TRUE(session.waitFor("  Set parameter OK? (Y/N)-->")) << session.seen();
    session.type("y\r");
  }
  const TraceMark started = waitForTrace(wire, c.mark);
  ASSERT_GE(started.seconds, 0) << readFile(wire);
  // The terminal is read meanwhile: a program whose progress lines fill the terminal's buffer
  // would wait on it.
  const auto pressAt = started.seenAt + std::chrono::seconds(2);
  session.waitFor("\x01never",
                  static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       pressAt - TraceClock::now())
                                       .count()));
  const auto pressedAt = TraceClock::now();
  session.type("\x1b");
  ASSERT_TRUE(session.waitFor("user break", 10'000)) << "PC:\n"
                                                     << tailOf(readFile(pcTrace)) << "wire:\n"
                                                     << tailOf(readFile(wire));
  ASSERT_TRUE(session.waitFor("KVR7C>")) << session.seen();
  const double last = c.escSent ? escTime(wire, baud) : lastTime(wire, c.mark);
  ASSERT_GE(last, 0) << readFile(wire);
  const double latency = (last - started.seconds) - secondsBetween(started.seenAt, pressedAt);
  RecordProperty("wire_latency_ms", static_cast<int>(latency * 1000));
  EXPECT_LT(latency, 0.100) << "on the wire " << latency << " s after the key";
  EXPECT_GT(last - started.seconds, 1.9) << "broken off before the key";
  session.type("Q\r");
  EXPECT_EQ(session.exitStatus(), 0) << session.seen();
}

INSTANTIATE_TEST_SUITE_P(
    Operations, EscDuringAnOperation,
    ::testing::Combine(::testing::Values(EscCase{"HexLoad", "LHIMG.HEX", true, "PC> 4C 48", true},
                                         EscCase{"HexSave", "SHOUT.HEX,0,FFFF", true, "PC> 53 48",
                                                 true},
                                         EscCase{"Dump", "D0,FFFF", false, "PC> 53 42", false},
                                         EscCase{"Program", "P", true, "PC> 50 47", true}),
                       ::testing::Values(9600u, 38400u)),
    [](const ::testing::TestParamInfo<std::tuple<EscCase, unsigned>>& param) {
      return std::string(std::get<0>(param.param).name) + "At" +
             std::to_string(std::get<1>(param.param));
    });

// The adapter pulled out (the simulator ends) and plugged in again (a new simulator on the same
// path): the command in between fails at once and says so in English, the next one works.
TEST(LineThatWentAway, AnAdapterPluggedInAgainIsOpenedAtTheNextCommand) {
  TempDirectory dir("line_reopen");
  const fs::path line = dir.path / "line";
  BackgroundProcess first;
  ASSERT_TRUE(startSimulator(first, line, 9600, dir.path / "first.trace"));
  TerminalSession session("", {"KVR7_COM1=" + line.string(), "KVR7_HINTS=1"}, {},
                          dir.path.string());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("Save Bin file\r\nKVR7C>")) << session.seen();
  session.type("BS0\r");
  ASSERT_TRUE(session.waitFor("OK: start address = 00000")) << session.seen();
  ASSERT_TRUE(session.waitFor("KVR7C>")) << session.seen();
  first.stop(SIGKILL);
  const auto unplugged = TraceClock::now();
  session.type("BS0\r");
  ASSERT_TRUE(session.waitFor("the device went away", 10'000)) << session.seen();
  EXPECT_TRUE(session.waitFor("it is opened again at the next command")) << session.seen();
  ASSERT_TRUE(session.waitFor("KVR7C>")) << session.seen();
  EXPECT_LT(secondsBetween(unplugged, TraceClock::now()), 3.0) << "it did not fail fast";
  BackgroundProcess second;
  ASSERT_TRUE(startSimulator(second, line, 9600, dir.path / "second.trace"));
  session.type("BS0\r");
  EXPECT_TRUE(session.waitFor("OK: start address = 00000")) << session.seen();
  session.type("Q\r");
  EXPECT_EQ(session.exitStatus(), 0) << session.seen();
}

// The network peer gone (the simulator behind tcp:// ends) and back on the same address: the
// command in between fails at once and says so, the next one connects again and works.
TEST(LineThatWentAway, ANetworkPeerBackOnItsAddressIsConnectedAtTheNextCommand) {
  TempDirectory dir("line_reconnect");
  BackgroundProcess first;
  ASSERT_TRUE(first.start({kKvr7sim, "--tcp", "127.0.0.1:0"}));
  const std::string listening = first.readLine(5000);
  ASSERT_EQ(listening.rfind("TCP ", 0), 0u) << listening;
  const std::string address = listening.substr(4);
  TerminalSession session("", {"KVR7_COM1=tcp://" + address, "KVR7_HINTS=1"}, {},
                          dir.path.string());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("Save Bin file\r\nKVR7C>")) << session.seen();
  first.stop(SIGKILL);
  const auto gone = TraceClock::now();
  session.type("BS0\r");
  ASSERT_TRUE(session.waitFor("the connection went away", 10'000)) << session.seen();
  EXPECT_TRUE(session.waitFor("it is opened again at the next command")) << session.seen();
  ASSERT_TRUE(session.waitFor("KVR7C>")) << session.seen();
  EXPECT_LT(secondsBetween(gone, TraceClock::now()), 3.0) << "it did not fail fast";
  BackgroundProcess second;
  ASSERT_TRUE(second.start({kKvr7sim, "--tcp", address}));
  ASSERT_EQ(second.readLine(5000), "TCP " + address);
  session.type("BS0\r");
  EXPECT_TRUE(session.waitFor("OK: start address = 00000")) << session.seen();
  session.type("Q\r");
  EXPECT_EQ(session.exitStatus(), 0) << session.seen();
}

}  // namespace
}  // namespace kvr7::e2e
