// --help and --version of the three programs: answered at once, whatever the environment names
// as the line, without a terminal, and before anything else an argument asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvr7c_process.h"

namespace kvr7::e2e {
namespace {

struct Case {
  std::string program;
  std::vector<std::string> arguments;
  std::string expectedStart;  // what standard output begins with
};

TEST(ProgramInfoTest, HelpAndVersionExitZeroWithoutOpeningTheLine) {
  const std::string name[] = {"kvr7c", "kvr7", "kvr7sim"};
  const std::string program[] = {kKvr7c, kKvr7, kKvr7sim};
  std::vector<Case> cases;
  for (int i = 0; i < 3; ++i) {
    cases.push_back({program[i], {"--help"}, "usage: " + name[i] + " "});
    cases.push_back({program[i], {"--version"}, name[i] + " 1."});
  }
  // Among other arguments, which would otherwise select the second port, run commands or start
  // a server.
  cases.push_back({kKvr7c, {"-P", "T0D", "--version", "Q"}, "kvr7c 1."});
  cases.push_back({kKvr7, {"-S19200", "--help", "--version"}, "usage: kvr7 "});
  cases.push_back({kKvr7sim, {"--pty", "--version"}, "kvr7sim 1."});
  // -h and -? (the option letter H or ?, in either case) ask for the same help at once.
  for (const char* letter : {"-h", "-?", "-H", "-help"}) {
    cases.push_back({kKvr7c, {letter}, "usage: kvr7c "});
    cases.push_back({kKvr7, {letter}, "usage: kvr7 "});
  }
  cases.push_back({kKvr7c, {"T0D", "-x", "-h", "Q"}, "usage: kvr7c "});
  for (const Case& c : cases) {
    RunRequest request(c.arguments, {"KVR7_COM1=/dev/kvr7-not-there", "KVR7_COM2=/dev/nothing",
                                     "KVR7_SIM=no-such-option"});
    request.program = c.program;
    request.timeoutMs = 10'000;
    const RunResult run = runKvr7c(request);
    const std::string what = c.program + " " + ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run.status, 0) << what << "\n" << run.out << run.err;
    EXPECT_EQ(run.out.rfind(c.expectedStart, 0), 0u) << what << "\n" << run.out;
    EXPECT_TRUE(!run.out.empty() && run.out.back() == '\n') << what;
    EXPECT_EQ(run.err, "") << what;
  }
}

// Every other option letter stays ignored: the run goes on as without it.
TEST(ProgramInfoTest, OtherOptionLettersStayIgnored) {
  const RunResult run = runKvr7c(RunRequest({"-x", "-Q", "-", "T0D", "Q"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Kavrin-7 Controler V", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("SYSTEM ROM ver"), std::string::npos) << run.out;
}

// The version shown is the one the program's banner carries.
TEST(ProgramInfoTest, Kvr7cVersionIsTheBannersVersion) {
  RunRequest version({"--version"});
  const RunResult shown = runKvr7c(version);
  ASSERT_EQ(shown.out.rfind("kvr7c ", 0), 0u) << shown.out;
  const std::string number = shown.out.substr(6, shown.out.size() - 7);
  const RunResult run = runKvr7c(RunRequest({"Q"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Kavrin-7 Controler V" + number + " ", 0), 0u) << run.out;
}

}  // namespace
}  // namespace kvr7::e2e
