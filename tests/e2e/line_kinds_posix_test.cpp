// The serial devices of a POSIX system as a kind of line: a path names one, and the help and the
// "unknown line" text name them as such, the default wiring's kind first.
#include <gtest/gtest.h>

#include <string>

#include "apps/line_kinds.h"
#include "apps/program_info.h"

namespace kvr7 {
namespace {

TEST(LineKinds, PathsAreDevicesAndThePortsDefaultToTheFirstTwoSerialPorts) {
  const struct {
    std::string wiring;
    std::string usage;  // of the kind it finds, "" for none
  } cases[] = {
      {"/dev/ttyUSB0", "a device such as /dev/ttyUSB0"},
      {"/tmp/kvr7.pty", "a device such as /dev/ttyUSB0"},
      {"dev/ttyS0", ""},
      {"COM3", ""},
  };
  for (const auto& c : cases) {
    const LineKind* kind = findLineKind(c.wiring);
    EXPECT_EQ(kind == nullptr ? std::string() : std::string(kind->usage), c.usage) << c.wiring;
  }
  EXPECT_EQ(defaultWiring(1), "/dev/ttyS0");
  EXPECT_EQ(defaultWiring(2), "/dev/ttyS1");
  EXPECT_EQ(unknownLineText("bogus"),
            "unknown line: bogus (use sim, a device such as /dev/ttyUSB0, tcp://HOST:PORT, "
            "rfc2217://HOST:PORT or fault:OPTIONS:LINE)");
}

// The list of wirings in both programs' help, the kind of the default wiring first, wrapped in
// the help's description column.
TEST(LineKinds, BothHelpsListTheWiringsInTheOptionColumn) {
  const std::string paragraph =
      "  --port=WIRING  what COM1 is wired to (wins over KVR7_COM1): a device such as\n"
      "                 /dev/ttyUSB0 or /dev/serial/by-id/..., sim (the built-in simulator),\n"
      "                 tcp://HOST:PORT, rfc2217://HOST:PORT or fault:OPTIONS:LINE\n"
      "  -P ";
  EXPECT_NE(std::string(usageText(ProgramName::Kvr7c)).find(paragraph), std::string::npos)
      << usageText(ProgramName::Kvr7c);
  EXPECT_NE(std::string(usageText(ProgramName::Kvr7)).find(paragraph), std::string::npos)
      << usageText(ProgramName::Kvr7);
}

}  // namespace
}  // namespace kvr7
