// The COM ports of Windows as a kind of line: COM3 in any case and \\.\COM12 name one, the help
// and the "unknown line" text name them as such, and the ports default to COM1 and COM2.
#include <gtest/gtest.h>

#include <string>

#include "apps/line_kinds.h"
#include "apps/program_info.h"

namespace kvr7 {
namespace {

TEST(LineKinds, ComPortsAreDevicesAndThePortsDefaultToCom1AndCom2) {
  const struct {
    std::string wiring;
    std::string usage;  // of the kind it finds, "" for none
  } cases[] = {
      {"COM3", "a port such as COM3"},
      {"com3", "a port such as COM3"},
      {"\\\\.\\COM12", "a port such as COM3"},
      {"COMX", ""},
      {"/dev/ttyUSB0", ""},
  };
  for (const auto& c : cases) {
    const LineKind* kind = findLineKind(c.wiring);
    EXPECT_EQ(kind == nullptr ? std::string() : std::string(kind->usage), c.usage) << c.wiring;
  }
  EXPECT_EQ(defaultWiring(1), "COM1");
  EXPECT_EQ(defaultWiring(2), "COM2");
  EXPECT_EQ(unknownLineText("/dev/ttyUSB0"),
            "unknown line: /dev/ttyUSB0 (use sim, a port such as COM3, tcp://HOST:PORT, "
            "rfc2217://HOST:PORT or fault:OPTIONS:LINE)");
}

// The list of wirings in both programs' help, the COM ports first, wrapped in the help's
// description column; the ports' default wiring named at the end.
TEST(LineKinds, BothHelpsListTheWiringsInTheOptionColumn) {
  const std::string paragraph =
      "  --port=WIRING  what COM1 is wired to (wins over KVR7_COM1): a port such as COM3 or\n"
      "                 \\\\.\\COM12, sim (the built-in simulator), tcp://HOST:PORT,\n"
      "                 rfc2217://HOST:PORT or fault:OPTIONS:LINE\n"
      "  -P ";
  EXPECT_NE(std::string(usageText(ProgramName::Kvr7c)).find(paragraph), std::string::npos)
      << usageText(ProgramName::Kvr7c);
  EXPECT_NE(std::string(usageText(ProgramName::Kvr7)).find(paragraph), std::string::npos)
      << usageText(ProgramName::Kvr7);
  EXPECT_NE(
      std::string(usageText(ProgramName::Kvr7c)).find("unset,\nCOM1 is COM1 and COM2 COM2.\n"),
      std::string::npos);
}

}  // namespace
}  // namespace kvr7
