// What a COM port is wired to, chosen from KVR7_COM1 / KVR7_COM2.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/line_wiring.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/pseudo_terminal.h"

namespace kvr7 {
namespace {

// Checks how wireLine turns a port number, the environment and an optional --port value into a
// WiredLine: an open line with its description, origin and notice, or no line and an error text.
// The fixture gives each test a virtual clock, a pseudo-terminal and a loopback listener, so
// device and TCP wirings open without hardware. Most tests are tables run through wireLine and
// compared by exact text, so a changed message has to change here too. The simulator is also
// spoken to through exchange, which moves the clock by hand. The SilentPort tests stand outside
// the fixture and check the message for a port that gives no answer.
struct Wiring : ::testing::Test {
  VirtualClock clock;
  support::PseudoTerminal pty;
  // Initialised from pty, so it has to stay declared after it: members are built in the order of
  // their declaration.
  const std::string ptyPath = pty.path;
  support::LoopbackListener listener;

  // A fatal failure here keeps the test body from running, so no case is tried against a terminal
  // or a port that does not exist.
  void SetUp() override {
    ASSERT_TRUE(pty.isOpen());
    ASSERT_NE(listener.port, 0);
  }
};

// The first two cases give the other port a different line, so reading the wrong variable shows up
// as a wrong description.
TEST_F(Wiring, EachKindOfLineFromItsVariable) {
  // The listener need not accept: the system completes a connection to a listening socket while it
  // waits in the backlog.
  const std::string tcp = "tcp://127.0.0.1:" + std::to_string(listener.port);
  const struct {
    int port;
    std::vector<std::string> env;
    std::string description;
  } cases[] = {
      {1, {"KVR7_COM1=" + ptyPath, "KVR7_COM2=tcp://127.0.0.1:1"}, ptyPath},
      {2, {"KVR7_COM1=/dev/kvr7-none", "KVR7_COM2=" + ptyPath}, ptyPath},
      {1, {"KVR7_COM1=" + tcp}, tcp},
      {2, {"KVR7_COM2=" + tcp}, tcp},
  };
  for (const auto& c : cases) {
    const WiredLine wired = wireLine(c.port, FakeEnvironment(c.env), clock);
    EXPECT_TRUE(wired.line) << c.description << ": " << wired.error;
    EXPECT_EQ(wired.description, c.description);
    EXPECT_EQ(wired.error, "");
  }
}

// A variable that is set but empty counts as unset, and a port does not borrow the other port's
// variable: with only KVR7_COM2 set, COM1 still gets /dev/ttyS0.
TEST_F(Wiring, UnsetMeansTheStandardSerialDevices) {
  const struct {
    int port;
    std::vector<std::string> env;
    std::string device;
  } cases[] = {
      {1, {}, "/dev/ttyS0"},
      {2, {}, "/dev/ttyS1"},
      {1, {"KVR7_COM1="}, "/dev/ttyS0"},
      {1, {"KVR7_COM2=" + ptyPath}, "/dev/ttyS0"},
  };
  for (const auto& c : cases) {
    const WiredLine wired = wireLine(c.port, FakeEnvironment(c.env), clock);
    EXPECT_EQ(wired.description, c.device);
    // This machine may or may not have the device: either it is open or its error names it.
    if (!wired.line) {
      // Only the start of the error is compared, for example "COM1 (/dev/ttyS0, the default",
      // because the reason after it depends on the machine.
      EXPECT_EQ(
          wired.error.rfind("COM" + std::to_string(c.port) + " (" + c.device + ", the default", 0),
          0u)
          << wired.error;
    }
  }
}

// The user is told the port, where its wiring was named, the reason, and what to do where the
// reason points to it; "unknown line" names every kind of wiring.
TEST_F(Wiring, LinesThatCannotBeOpenedSayWhereTheyWereNamedAndWhy) {
  // Nothing may listen on this port during the test, or the connection would succeed instead of
  // being refused.
  const int closedPort = support::freeLoopbackPort();
  const std::string refused = "127.0.0.1:" + std::to_string(closedPort);
  const std::string kinds =
      " (use sim, a device such as /dev/ttyUSB0, tcp://HOST:PORT, rfc2217://HOST:PORT or "
      "fault:OPTIONS:LINE)";
  const std::string absent =
      "no such device; is the adapter plugged in? ls /dev/serial/by-id lists the adapters";
  // The fault case reports the inner line's reason under the whole value of the variable. "Sim"
  // and "dev/ttyS0" show that the match is exact: the case of the letters and the leading slash
  // both count.
  const struct {
    std::string value, error;
  } cases[] = {
      {"/dev/kvr7-none", "COM1 (KVR7_COM1=/dev/kvr7-none): " + absent},
      {"tcp://" + refused, "COM1 (KVR7_COM1=tcp://" + refused + "): connection refused"},
      {"fault:seed=1:/dev/kvr7-none", "COM1 (KVR7_COM1=fault:seed=1:/dev/kvr7-none): " + absent},
      {"bogus", "COM1 (KVR7_COM1=bogus): unknown line: bogus" + kinds},
      {"Sim", "COM1 (KVR7_COM1=Sim): unknown line: Sim" + kinds},
      {"dev/ttyS0", "COM1 (KVR7_COM1=dev/ttyS0): unknown line: dev/ttyS0" + kinds},
  };
  for (const auto& c : cases) {
    const WiredLine wired = wireLine(1, FakeEnvironment({"KVR7_COM1=" + c.value}), clock);
    EXPECT_FALSE(wired.line) << c.value;  // never a silent stand-in
    EXPECT_EQ(wired.error, c.error);
  }
}

// --port names COM1's wiring in the words of KVR7_COM1 and wins over it; COM2 keeps KVR7_COM2,
// and is told that --port did not wire it.  Unset, the default device is said to be the default.
TEST_F(Wiring, PortOptionWiresComOneAndEveryOriginIsSaid) {
  const std::string absent =
      "no such device; is the adapter plugged in? ls /dev/serial/by-id lists the adapters";
  // An option of nullopt means that --port was not given. The origin repeats the setting that won,
  // as "--port=sim", or says in words that the default was taken and which names were looked for.
  const struct {
    int port;
    std::vector<std::string> env;
    std::optional<std::string> option;
    std::string description, origin;
  } cases[] = {
      {1, {"KVR7_COM1=/dev/kvr7-none"}, ptyPath, ptyPath, "--port=" + ptyPath},
      {1, {}, "sim", "sim", "--port=sim"},
      {1, {"KVR7_COM1=" + ptyPath}, std::nullopt, ptyPath, "KVR7_COM1=" + ptyPath},
      {1,
       {"KVR7_COM1="},
       std::nullopt,
       "/dev/ttyS0",
       "/dev/ttyS0, the default: neither --port nor KVR7_COM1 names a line"},
      {2, {}, std::nullopt, "/dev/ttyS1", "/dev/ttyS1, the default: KVR7_COM2 names no line"},
      {2, {"KVR7_COM2=" + ptyPath}, "/dev/kvr7-none", ptyPath, "KVR7_COM2=" + ptyPath},
  };
  for (const auto& c : cases) {
    const WiredLine wired = wireLine(c.port, FakeEnvironment(c.env), clock, {}, c.option);
    EXPECT_EQ(wired.description, c.description);
    EXPECT_EQ(wired.origin, c.origin);
  }
  // KVR7_COM1=sim would open, so the failure proves that a bad --port is reported and not quietly
  // replaced by the variable's line.
  const WiredLine wrong =
      wireLine(1, FakeEnvironment({"KVR7_COM1=sim"}), clock, {}, std::string("/dev/kvr7-none"));
  EXPECT_FALSE(wrong.line);
  EXPECT_EQ(wrong.error, "COM1 (--port=/dev/kvr7-none): " + absent);

  // The values are the other way round for COM2: --port names a missing device, yet the line opens
  // from KVR7_COM2, and the notice explains why --port had no effect.
  const WiredLine second =
      wireLine(2, FakeEnvironment({"KVR7_COM2=sim"}), clock, {}, std::string("/dev/kvr7-none"));
  ASSERT_TRUE(second.line) << second.error;
  EXPECT_EQ(second.notice,
            "--port wires COM1 only; COM2 (-P or KVR7=2) is wired by KVR7_COM2 "
            "(KVR7_COM2=sim)");
  // When COM2 itself fails, the remark about --port is joined to the error after a semicolon.
  const WiredLine secondFails =
      wireLine(2, FakeEnvironment({"KVR7_COM2=/dev/kvr7-none"}), clock, {}, std::string("sim"));
  EXPECT_EQ(secondFails.error,
            "COM2 (KVR7_COM2=/dev/kvr7-none): " + absent + "; --port wires COM1 only");
}

// Sends a command line over the line and collects the answer line, moving the clock on.
std::string exchange(Line& line, VirtualClock& clock, const std::string& command) {
  for (const char c : command) line.writeByte(static_cast<std::uint8_t>(c));
  std::string answer;
  // Waits at most 5000 steps of 1 ms in virtual time, then returns whatever has come, perhaps
  // nothing. The test for empty has to come first, since back() needs at least one character.
  for (int ms = 0; ms < 5000 && (answer.empty() || answer.back() != '\n'); ++ms) {
    // Time moves only here, and before service, so that the line is served with the new time at
    // each step.
    clock.advanceUs(1000);
    line.service(clock.nowUs());
    // A negative result means that no byte is waiting, so this drains all that the step delivered.
    for (int b = line.readByte(); b >= 0; b = line.readByte())
      answer.push_back(static_cast<char>(b));
  }
  return answer;
}

TEST_F(Wiring, SimIsTheBuiltInSimulatorWithItsOptions) {
  WiredLine wired = wireLine(2, FakeEnvironment({"KVR7_COM2=sim", "KVR7_SIM=rom=9.87"}), clock);
  ASSERT_TRUE(wired.line) << wired.error;
  EXPECT_EQ(wired.description, "sim");
  wired.line->setBaud(9600);
  wired.line->setModemControl(true, true);
  // If no answer came, substr(0, 2) of the empty string is just empty, and the comparison fails
  // without an exception.
  EXPECT_EQ(exchange(*wired.line, clock, "ON\r\n").substr(0, 2), "00");
  // The version given as rom=9.87 comes back in the answer, which shows that the options in
  // KVR7_SIM reach the simulator.
  EXPECT_NE(exchange(*wired.line, clock, "VR\r\n").find("9.87"), std::string::npos);

  // One unknown option refuses the whole line, although rom=1.0 before it is accepted; the error
  // names only the option at fault.
  const WiredLine refused =
      wireLine(1, FakeEnvironment({"KVR7_COM1=sim", "KVR7_SIM=rom=1.0,colour=red"}), clock);
  EXPECT_FALSE(refused.line);
  EXPECT_EQ(refused.error, "COM1 (KVR7_COM1=sim): KVR7_SIM: unknown simulator option: colour");
}

// The fault line goes around any other wiring; the user is told its seed and options, and
// options it does not know are an error that names them.
TEST_F(Wiring, FaultLineAroundAnotherLineNamesItsSeed) {
  // The options stand between the first two colons and the wrapped line follows them: here
  // seed=7,drop=0.01 around sim.
  WiredLine wired = wireLine(1, FakeEnvironment({"KVR7_COM1=fault:seed=7,drop=0.01:sim"}), clock);
  ASSERT_NE(wired.line, nullptr) << wired.error;
  EXPECT_NE(wired.notice.find("seed=7"), std::string::npos) << wired.notice;
  EXPECT_NE(wired.notice.find("sim"), std::string::npos) << wired.notice;

  wired = wireLine(1, FakeEnvironment({"KVR7_COM1=fault:bogus=1:sim"}), clock);
  EXPECT_EQ(wired.line, nullptr);
  EXPECT_NE(wired.error.find("bogus"), std::string::npos) << wired.error;
  EXPECT_TRUE(wired.notice.empty());
}

// A line whose state the test sets.
struct StateLine final : Line {
  void setBaud(std::uint32_t) override {}
  void setModemControl(bool, bool) override {}
  bool cts() override { return peer; }
  bool peerCts() override { return peer; }
  bool writeByte(std::uint8_t) override { return true; }
  int readByte() override { return -1; }
  // The line counts as failed exactly when a reason is set, so a test sets one field for both.
  bool failed() const override { return !reason.empty(); }
  std::string failure() const override { return reason; }
  bool peer = true;
  std::string reason;
};

TEST(SilentPort, TheEnglishLineNamesThePortItsWiringAndItsSpeed) {
  struct Case {
    const char* label;
    std::string description;
    // The advice to use ?cts=ignore appears in the case where all but the reason hold: the server
    // carries CTS, CTS is low, the send failed and it was so from the start. The next case differs
    // only in atStart and loses the advice.
    bool serverCarriesCts, ctsRaised, sendFailed, atStart;
    std::string reason;  // of a failed line
    std::string line;
  };
  const std::string server = "rfc2217://127.0.0.1:7000";
  const Case cases[] = {
      {"no answer", "/dev/ttyUSB0", false, true, false, true, "",
       "COM2 (/dev/ttyUSB0, 19200 baud): no answer from the programmer within 33 s"},
      {"not sent", "/dev/ttyUSB0", false, false, true, false, "",
       "COM2 (/dev/ttyUSB0, 19200 baud): the programmer did not take the command (CTS stayed low)"},
      {"a failed line", "tcp://127.0.0.1:7000", false, true, false, false,
       "127.0.0.1:7000: connection closed by the peer",
       "COM2 (tcp://127.0.0.1:7000, 19200 baud): the line has failed (127.0.0.1:7000: connection "
       "closed by the peer)"},
      {"a server reporting CTS low from the start", server, true, false, true, true, "",
       "COM2 (" + server +
           ", 19200 baud): the programmer did not take the command (CTS stayed low); the server "
           "reports CTS low: a 3-wire cable or a pseudo-terminal behind it needs ?cts=ignore (" +
           server + "?cts=ignore)"},
      {"CTS dropped later in the run", server, true, false, true, false, "",
       "COM2 (" + server +
           ", 19200 baud): the programmer did not take the command (CTS stayed low)"},
      {"a server with CTS raised", server, true, true, false, true, "",
       "COM2 (" + server + ", 19200 baud): no answer from the programmer within 33 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WiredLine wired;
    wired.description = c.description;
    wired.serverCarriesCts = c.serverCarriesCts;
    StateLine line;
    line.peer = c.ctsRaised;
    line.reason = c.reason;
    // The 32767 passed here is the wait that the expected texts show as 33 s.
    EXPECT_EQ(silentPortLine(2, wired, &line, 19200, 32767, c.sendFailed, c.atStart), c.line);
  }
}

// The option has to match as a whole parameter: cts=ignore is found behind x=1& as well, while
// cts=ignored does not count and the server still carries CTS.
TEST(SilentPort, OnlyAServerThatCarriesCtsIsToldOfCtsIgnore) {
  VirtualClock clock;
  // Nobody listens on port 1: the wiring is known without a server.
  for (const auto& [name, carries] :
       std::vector<std::pair<std::string, bool>>{{"rfc2217://127.0.0.1:1", true},
                                                 {"rfc2217://127.0.0.1:1?cts=ignore", false},
                                                 {"rfc2217://127.0.0.1:1?x=1&cts=ignore", false},
                                                 {"rfc2217://127.0.0.1:1?cts=ignored", true},
                                                 {"tcp://127.0.0.1:1", false},
                                                 {"/dev/null", false}}) {
    SCOPED_TRACE(name);
    FakeEnvironment env({"KVR7_COM1=" + name});
    EXPECT_EQ(wireLine(1, env, clock).serverCarriesCts, carries);
  }
}

}  // namespace
}  // namespace kvr7
