// scripts/setup.sh with stand-ins for apt-get, sudo, dpkg-query, cmake and ctest that only note
// how they were called: a job it does not know, or a call for help, is answered before any of
// them runs, and apt-get is always told to wait for its lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "kvr7c_process.h"

namespace kvr7::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A directory of stand-in tools, each appending "name arguments" to the file calls; dpkg-query
// reports every package missing and id says root, so that a job would go on to install.
struct StandIns {
  StandIns() : dir("kvr7_setup") {
    for (const char* tool : {"apt-get", "sudo", "dpkg-query", "cmake", "ctest", "id"}) {
      const std::filesystem::path path = dir.path / tool;
      std::ofstream script(path);
      script << "#!/bin/sh\necho \"" << tool << " $*\" >>'" << calls().string() << "'\n";
      if (std::string(tool) == "id") script << "echo 0\n";
      script.close();
      ::chmod(path.c_str(), 0755);
    }
  }
  std::filesystem::path calls() const { return dir.path / "calls"; }
  RunResult run(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), kSourceDir + "/scripts/setup.sh");
    RunRequest request(arguments, {"PATH=" + dir.path.string() + ":/usr/bin:/bin"});
    request.program = "/bin/bash";
    request.timeoutMs = 30'000;
    return runKvr7c(request);
  }
  TempDirectory dir;
};

TEST(SetupScriptTest, UnknownJobsAndHelpAreAnsweredBeforeAnythingIsInstalledOrBuilt) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;  // what standard output holds
    std::string err;  // what standard error holds
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: scripts/setup.sh [JOB]", ""},
      {{"-h"}, 0, "install-check", ""},
      {{"tests"}, 2, "", "setup.sh: unknown job: tests\nusage: "},
      {{"--build"}, 2, "", "unknown job: --build"},
      {{"test", "sanitize"}, 2, "", "one job only"},
  };
  for (const Case& c : cases) {
    const StandIns tools;
    const RunResult run = tools.run(c.arguments);
    const std::string what = ::testing::PrintToString(c.arguments) + "\n" + run.out + run.err;
    EXPECT_EQ(run.status, c.status) << what;
    EXPECT_THAT(run.out, HasSubstr(c.out)) << what;
    EXPECT_THAT(run.err, HasSubstr(c.err)) << what;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "") << what;
    }
    EXPECT_EQ(readFile(tools.calls()), "") << what;
  }
}

TEST(SetupScriptTest, AptWaitsForItsLockWhenPackagesAreInstalled) {
  const StandIns tools;
  const RunResult run = tools.run({"build"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::string calls = readFile(tools.calls());
  EXPECT_THAT(calls, HasSubstr("\napt-get -o DPkg::Lock::Timeout=600 update -qq\n"));
  EXPECT_THAT(calls, HasSubstr("\napt-get -o DPkg::Lock::Timeout=600 install -y -qq cmake g++ "));
  EXPECT_EQ(countOf(calls, "apt-get "), countOf(calls, "apt-get -o DPkg::Lock::Timeout="));
  EXPECT_THAT(calls, HasSubstr("\ncmake --build --preset default"));
  EXPECT_THAT(calls, Not(HasSubstr("sudo")));
}

}  // namespace
}  // namespace kvr7::e2e
