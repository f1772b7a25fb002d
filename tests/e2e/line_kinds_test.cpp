// The kinds of line: each wiring finds its kind by its prefix, every kind is named where the user
// is told what a port takes (--help and the "unknown line" text), and one PortWiring wires a port
// and names it for both programs.  The system's serial devices: line_kinds_posix_test.cpp and
// line_kinds_windows_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "apps/line_kinds.h"
#include "apps/port_wiring.h"
#include "apps/program_info.h"
#include "link/serial_port.h"
#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "platform/pc/pc.h"
#include "platform/terminal/keyboard.h"

namespace kvr7 {
namespace {

// text with each line break and the blanks after it as one blank.
std::string unwrapped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
      continue;
    }
    out += ' ';
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  return out;
}

TEST(LineKinds, EachWiringFindsItsKindAndEveryKindIsNamedInHelpAndUnknownLineText) {
  const struct {
    std::string wiring;
    std::string usage;  // of the kind it finds, "" for none
  } cases[] = {
      {"sim", "sim"},
      {"tcp://127.0.0.1:5000", "tcp://HOST:PORT"},
      {"rfc2217://[::1]:2217?cts=ignore", "rfc2217://HOST:PORT"},
      {"fault:seed=7:sim", "fault:OPTIONS:LINE"},
      {"simx", ""},
      {"Sim", ""},
      {"TCP://host:1", ""},
  };
  for (const auto& c : cases) {
    const LineKind* kind = findLineKind(c.wiring);
    EXPECT_EQ(kind == nullptr ? std::string() : std::string(kind->usage), c.usage) << c.wiring;
  }
  const std::string unknown = unknownLineText("bogus");
  for (const LineKind& kind : lineKinds()) {
    const std::string named = std::string(kind.usage) + std::string(kind.helpMore);
    EXPECT_NE(unknown.find(kind.usage), std::string::npos) << kind.usage;
    for (ProgramName program : {ProgramName::Kvr7c, ProgramName::Kvr7}) {
      EXPECT_NE(unwrapped(usageText(program)).find(named), std::string::npos) << named;
    }
  }
}

struct PortWiringTest : ::testing::Test {
  VirtualClock clock;
  NoKeyboard keyboard;
  Pc pc{clock, keyboard};
  Link link{pc, kKvr7cProfile};
  CapturedOutputStream err;
};

// Wired, the port is on the PC and named with its speed and the time waited: the link's time-out,
// or the wait limit that broke a long operation off; released, the PC holds no line.
TEST_F(PortWiringTest, WiresThePortNamesItWhenSilentAndTakesItOff) {
  const FakeEnvironment env({"KVR7_COM1=sim"});
  PortWiring ports(env, clock, err, std::nullopt, pc);
  EXPECT_EQ(ports.describeSilent({false, true, 9600}, link), "");
  const Status<void> wired = ports.wire(1);
  ASSERT_TRUE(wired) << wired.reason();
  EXPECT_NE(pc.uart(1).line(), nullptr);
  EXPECT_EQ(ports.describeSilent({false, true, 9600}, link),
            "COM1 (sim, 9600 baud): no answer from the programmer within 33 s");
  EXPECT_EQ(ports.describeSilent({true, false, 19200}, link),
            "COM1 (sim, 19200 baud): the programmer did not take the command (CTS stayed low)");
  link.watch.waitLimitUs = 5'000'000;
  link.watch.limitReached = true;
  EXPECT_EQ(ports.describeSilent({false, false, 9600}, link),
            "COM1 (sim, 9600 baud): no answer from the programmer within 5 s");
  EXPECT_TRUE(ports.goneNotice().empty());
  EXPECT_EQ(ports.failureText(), "");
  ports.release();
  EXPECT_EQ(pc.uart(1).line(), nullptr);
}

TEST_F(PortWiringTest, AWiringThatCannotBeOpenedLeavesThePortUnwired) {
  const FakeEnvironment env({"KVR7_COM1=sim"});
  PortWiring ports(env, clock, err, std::string("bogus"), pc);
  const Status<void> wired = ports.wire(1);
  EXPECT_FALSE(wired);
  EXPECT_EQ(wired.reason(), "COM1 (--port=bogus): " + unknownLineText("bogus"));
  EXPECT_EQ(pc.uart(1).line(), nullptr);
  EXPECT_EQ(ports.describeSilent({false, true, 9600}, link), "");
}

}  // namespace
}  // namespace kvr7
