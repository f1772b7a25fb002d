// The options of our own: --port WIRING for COM1's wiring, kvr7c --devices [PATTERN], and the
// line that names a port that cannot be opened, as a user meets them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kvr7c_process.h"

namespace kvr7::e2e {
namespace {

const std::string kAbsent =
    "no such device; is the adapter plugged in? ls /dev/serial/by-id lists the adapters";

// The lines of a text.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(PortOption, WiresComOneAndWinsOverTheVariableInBothForms) {
  const std::vector<std::vector<std::string>> forms = {
      {"--port=sim", "T0D", "Q"},
      {"--port", "sim", "T0D", "Q"},
      {"--port", "/dev/kvr7-none", "--port=sim", "T0D", "Q"}};
  for (const auto& arguments : forms) {
    const RunResult run =
        runKvr7c(RunRequest(arguments, {"KVR7_COM1=/dev/kvr7-none", "KVR7_CODEPAGE=932"}));
    const std::string what = ::testing::PrintToString(arguments);
    EXPECT_EQ(run.status, 0) << what << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find("SYSTEM ROM ver"), std::string::npos) << what;
    // "sim" as an argument of its own is the wiring, never a command (S would be a save).
    EXPECT_NE(run.out.find("OK: code = D"), std::string::npos) << what << "\n" << run.out;
    EXPECT_EQ(run.err, "") << what;
  }
}

TEST(PortOption, ANamedPortThatCannotBeOpenedIsSaidWithItsOrigin) {
  const struct {
    std::vector<std::string> arguments, env;
    std::string firstErrorLine;
  } cases[] = {
      {{"--port=/dev/kvr7-none", "Q"},
       {"KVR7_COM1=sim"},
       "COM1 (--port=/dev/kvr7-none): " + kAbsent},
      {{"Q"}, {"KVR7_COM1=/dev/kvr7-none"}, "COM1 (KVR7_COM1=/dev/kvr7-none): " + kAbsent},
      // -P keeps its meaning: COM2, wired by KVR7_COM2, whatever --port names.
      {{"-P", "--port=sim", "Q"},
       {"KVR7_COM2=/dev/kvr7-none"},
       "COM2 (KVR7_COM2=/dev/kvr7-none): " + kAbsent + "; --port wires COM1 only"},
      {{"--port=bogus", "Q"},
       {},
       "COM1 (--port=bogus): unknown line: bogus (use sim, a device such as /dev/ttyUSB0, "
       "tcp://HOST:PORT, rfc2217://HOST:PORT or fault:OPTIONS:LINE)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> env = c.env;
    env.push_back("KVR7_CODEPAGE=932");
    const RunResult run = runKvr7c(RunRequest(c.arguments, env));
    const std::string what = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run.status, 1) << what;
    const std::vector<std::string> lines = linesOf(run.err);
    ASSERT_FALSE(lines.empty()) << what;
    EXPECT_EQ(lines[0], c.firstErrorLine) << what;
  }
}

TEST(PortOption, WithoutAWiringEndsBeforeAnythingStarts) {
  for (const std::string& program : {kKvr7c, kKvr7}) {
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--port"}, {"--port="}, {"T0D", "--port"}}) {
      RunRequest request(arguments);
      request.program = program;
      const RunResult run = runKvr7c(request);
      EXPECT_EQ(run.status, 1) << program << ::testing::PrintToString(arguments);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(": --port needs a wiring: sim, a device such as /dev/ttyUSB0"),
                std::string::npos)
          << run.err;
    }
  }
}

// --devices answers from the installed catalogue without opening a line (the variable names none
// that could be opened), in the output's character set.
TEST(DevicesOption, ListsThePartsThatMatchWithTheCodeForT) {
  const struct {
    std::vector<std::string> arguments;
    std::size_t lines;
    std::string eachHolds;
  } cases[] = {
      {{"--devices", "27C256"}, 10, " 27C256      EP   32KB"},
      {{"--devices=27c25?"}, 10, "T0D  "},
      {{"--devices", "amd"}, 42, "T"},
      {{"--devices", "TI"}, 42, "ＴＩ"},
      {{"--devices", "[mn]*", "T0D"}, 84, ""},
  };
  for (const auto& c : cases) {
    const RunResult run =
        runKvr7c(RunRequest(c.arguments, {"KVR7_COM1=/dev/kvr7-none", "KVR7_CODEPAGE=utf-8"}));
    const std::string what = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run.status, 0) << what << "\n" << run.err;
    EXPECT_EQ(run.err, "") << what;
    const std::vector<std::string> lines = linesOf(run.out);
    EXPECT_EQ(lines.size(), c.lines) << what << "\n" << run.out;
    for (const std::string& line : lines) {
      EXPECT_NE(line.find(c.eachHolds), std::string::npos) << what << ": " << line;
    }
  }
  const RunResult all = runKvr7c(RunRequest({"--devices"}, {"KVR7_CODEPAGE=utf-8"}));
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(linesOf(all.out).front(), "T01  ＡＭＤ     2732        EP    4KB");
  EXPECT_NE(all.out.find("T0D  東芝       27C256      EP   32KB\n"), std::string::npos);
}

TEST(DevicesOption, NothingMatchingEndsWithStatusOneAndALine) {
  const RunResult run = runKvr7c(RunRequest({"--devices", "256"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "kvr7c: no part or maker in KVR7.DEV matches \"256\" (shell wildcards over the whole "
            "name: 27C256, 27C*, *256, 29F0?0, amd)\n");
}

// A KVR7.DEV of the working directory is the one read, as kvr7 reads it, by the same rules: a
// "#" line closes a section, a later header of the same size opens it again, the makers T and
// TI are distinct, and the size comes from the header.
TEST(DevicesOption, ReadsTheCatalogueByItsFileRules) {
  TempDirectory dir("kvr7_devices");
  ASSERT_FALSE(dir.path.empty());
  std::ofstream(dir.path / "KVR7.DEV") << "# test\n:32KB\nT,27C256,EP,0D\nTI,TMS27C256,EP,0d\n#\n"
                                          "X,IGNORED,EP,01\n:128W\nA,27C1024,EP,2F\n#\n"
                                          ":32KB\nA,28C256,EE,1f\n#\n";
  RunRequest request({"--devices"}, {"KVR7_CODEPAGE=utf-8"});
  request.directory = dir.path;
  const RunResult run = runKvr7c(request);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "T1F  ＡＭＤ     28C256      EE   32KB\n"
            "T0D  ＴＩ       TMS27C256   EP   32KB\n"
            "T0D  東芝       27C256      EP   32KB\n"
            "T2F  ＡＭＤ     27C1024     EP  128KW\n");
}

}  // namespace
}  // namespace kvr7::e2e
