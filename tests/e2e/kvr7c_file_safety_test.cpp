// kvr7c as a black box where a careless or hostile user puts it: saves that fail over a precious
// file, standard streams that are closed, FIFOs and devices named as image or response files.
// Nothing may be lost and nothing may hang: every run has a deadline far below a waiting limit
// unless it needs one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kvr7c_process.h"
#include "platform/base/text.h"
#include "tests/support/file_contents.h"

namespace kvr7::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

const std::string kPrecious = "PRECIOUS\r\nline two\r\n";

void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

using support::namesIn;

// Runs kvr7c with one standard descriptor closed and a size limit for the files it writes; the
// other streams are read as runKvr7c reads them.  closedFd -1 closes none.
RunResult runWith(const RunRequest& request, int closedFd, rlim_t fileSize = RLIM_INFINITY) {
  int in[2], out[2], err[2];
  RunResult result;
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    enterKvr7cStreams(request, in, out, err);
    if (closedFd >= 0) ::close(closedFd);
    signal(SIGXFSZ, SIG_IGN);  // a file at its size limit fails to grow instead
    const rlimit limit{fileSize, fileSize};
    if (fileSize != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    execKvr7c(request);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::close(in[1]);
  int fds[2] = {out[0], err[0]};
  std::string* into[2] = {&result.out, &result.err};
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeoutMs);
  while (fds[0] >= 0 || fds[1] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (::poll(p, 2, static_cast<int>(left)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0 && (p[i].revents & (POLLIN | POLLHUP)) != 0)
        appendAvailable(fds[i], *into[i]);
    }
  }
  if (fds[0] >= 0 || fds[1] >= 0) kill(pid, SIGKILL);
  for (const int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A save that fails leaves the file it was to replace byte for byte as it was, and nothing of its
// own in the directory; a save that succeeds replaces it.
TEST(Kvr7cFileSafety, AFailedSaveLeavesTheFileItWasToReplaceAsItWas) {
  struct Case {
    const char* label;
    std::string save;
    std::string environment;  // one VAR=value for the run ("" none)
    rlim_t fileSize;
    std::string error;  // UTF-8, a part of standard error
  };
  // The sixth command is the save (ON, VR and three status queries come first).
  const Case cases[] = {
      {"HEX save, programmer silent", "SHKEEP.HEX,0,FF", "KVR7_SIM=fault=silence@6", RLIM_INFINITY,
       "ERROR: 通信エラ－：ケ－ブル、電源を確認してください"},
      {"S save, unexpected status", "SSKEEP.HEX,0,FF", "KVR7_SIM=fault=status@6", RLIM_INFINITY,
       "ERROR: return of Z9100 is 05"},
      {"binary save, unexpected status", "SBKEEP.HEX,0,FF", "KVR7_SIM=fault=status@6:13",
       RLIM_INFINITY, "ERROR: "},
      {"HEX save, disk full part of the way", "SHKEEP.HEX,0,7FFF", "", 4096,
       "ERROR: ディスクがいっぱいです"},
      {"binary save, disk full part of the way", "SBKEEP.HEX,0,7FFF", "", 4096,
       "ERROR: ディスクがいっぱいです"},
      // Every byte written, but the drive reports its write error only when the file is synced.
      {"HEX save, late write error", "SHKEEP.HEX,0,FF", "KVR7_DOS_FAULT=C:\\:syncfault",
       RLIM_INFINITY, "FERROR: ディスクに書き込めません"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.label);
    TempDirectory dir{"kvr7c_safety"};
    writeAll(dir.path / "KEEP.HEX", kPrecious);
    ::chmod((dir.path / "KEEP.HEX").c_str(), 0640);
    std::vector<std::string> env;
    if (!tc.environment.empty()) env.push_back(tc.environment);
    const RunResult r = runWith(inDirectory(dir, {tc.save, "Q"}, env), -1, tc.fileSize);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(sjis(tc.error)));
    EXPECT_THAT(r.out, Not(HasSubstr("OK: Save")));
    EXPECT_EQ(readFile(dir.path / "KEEP.HEX"), kPrecious);
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"KEEP.HEX"});
    struct stat st {};
    ASSERT_EQ(::stat((dir.path / "KEEP.HEX").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // The same save when it succeeds replaces the file, keeping its permissions.
    const RunResult good = runKvr7c(inDirectory(dir, {tc.save, "Q"}));
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_THAT(good.out, HasSubstr("OK: Save"));
    EXPECT_NE(readFile(dir.path / "KEEP.HEX"), kPrecious);
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"KEEP.HEX"});
    ASSERT_EQ(::stat((dir.path / "KEEP.HEX").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

// A closed standard stream is opened on /dev/null before anything else is opened, so no file the
// program opens takes its number and receives the program's own output.
TEST(Kvr7cFileSafety, ClosedStandardStreamsNeverTakeTheProgramsOutput) {
  struct Case {
    const char* label;
    int closedFd;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    const char* file;   // that the program writes
    std::string notIn;  // a text of the program's own streams
    int status;
  };
  const Case cases[] = {
      {"standard output closed during a save",
       STDOUT_FILENO,
       {"SHSC.HEX,0,3F", "Q"},
       {},
       "SC.HEX",
       "Save",
       0},
      {"standard error closed while a trace is written",
       STDERR_FILENO,
       {"LHNOFILE.HEX", "Q"},
       {"KVR7_TRACE=T.TXT"},
       "T.TXT",
       "ERROR",
       1},
      {"standard output closed while a trace is written",
       STDOUT_FILENO,
       {"T", "Q"},
       {"KVR7_TRACE=T.TXT"},
       "T.TXT",
       "Kavrin-7",
       0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.label);
    TempDirectory dir{"kvr7c_safety"};
    RunRequest request = inDirectory(dir, tc.arguments, tc.environment);
    request.timeoutMs = 20'000;
    const RunResult r = runWith(request, tc.closedFd);
    EXPECT_EQ(r.status, tc.status) << r.err;
    const std::string written = readFile(dir.path / tc.file);
    EXPECT_FALSE(written.empty());
    EXPECT_THAT(written, Not(HasSubstr(tc.notIn)));
  }
  // The saved image is the records alone.
  TempDirectory dir{"kvr7c_safety"};
  ASSERT_EQ(runWith(inDirectory(dir, {"SHSC.HEX,0,3F", "Q"}), STDOUT_FILENO).status, 0);
  EXPECT_EQ(readFile(dir.path / "SC.HEX").rfind(":10000000", 0), 0u);
}

// The simulator's own announcement does not land in the trace file that took standard output's
// number.
TEST(Kvr7cFileSafety, TheSimulatorWithStandardOutputClosedKeepsItsTraceClean) {
  TempDirectory dir{"kvr7c_safety"};
  const fs::path trace = dir.path / "sim.trace";
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(STDOUT_FILENO);
    execl(kKvr7sim.c_str(), kKvr7sim.c_str(), "--pty", "--trace", trace.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 50 && readFile(trace).empty(); ++i) usleep(20'000);
  usleep(100'000);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_THAT(readFile(trace), Not(HasSubstr("PTY ")));
}

// A FIFO is no image file: loads, saves and the overwrite question refuse it at once instead of
// waiting in open() for a writer that never comes.
TEST(Kvr7cFileSafety, AFifoIsRefusedAtOnceAndLeftAsItIs) {
  TempDirectory dir{"kvr7c_safety"};
  ASSERT_EQ(::mkfifo((dir.path / "FF").c_str(), 0644), 0);
  struct Case {
    std::vector<std::string> arguments;
    std::string input;  // typed at the prompt
  };
  const Case cases[] = {
      {{"LHFF", "Q"}, ""},
      {{"LSFF", "Q"}, ""},
      {{"LBFF", "Q"}, ""},
      {{"SBFF,0,F", "Q"}, ""},
      {{"SHFF,0,F", "Q"}, ""},
      // At the prompt the save first asks whether to write over an existing file.
      {{}, "SHFF,0,F\ny\nQ\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.arguments.empty() ? tc.input : tc.arguments.front());
    RunRequest request = inDirectory(dir, tc.arguments, {}, tc.input);
    request.timeoutMs = 15'000;
    const RunResult r = runKvr7c(request);
    EXPECT_EQ(r.status, tc.input.empty() ? 1 : 0);
    EXPECT_THAT(r.err, HasSubstr(sjis("ERROR: ファイルが見つかりません\n")));
    EXPECT_THAT(r.out, Not(HasSubstr("Over write")));
    EXPECT_TRUE(fs::is_fifo(dir.path / "FF"));
  }
}

// A response file is read a line at a time up to the line limit: one that never ends a line ends
// the run with the command error.
TEST(Kvr7cFileSafety, AResponseFileWithoutLineEndsEndsWithTheCommandError) {
  TempDirectory dir{"kvr7c_safety"};
  RunRequest request = inDirectory(dir, {"@/dev/zero"});
  request.timeoutMs = 15'000;
  const RunResult r = runKvr7c(request);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, sjis("ERROR: コマンドエラ－\n"));
}

// The end record ends the load: what follows it in the file is neither sent nor a failure.
TEST(Kvr7cFileSafety, LinesAfterTheEndRecordAreNotLoaded) {
  TempDirectory dir{"kvr7c_safety"};
  writeAll(dir.path / "IN.HEX",
           ":10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n\r\nnotes: rev B\r\n"
           ":10001000101112131415161718191A1B1C1D1E1F68\r\n\x1A");
  const RunResult r = runKvr7c(inDirectory(dir, {"LHIN.HEX", "SBOUT.BIN,0,1F", "Q"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("OK: Load = 2 line\n"));
  std::string expected;
  for (int i = 0; i < 0x10; ++i) expected.push_back(static_cast<char>(i));
  EXPECT_EQ(readFile(dir.path / "OUT.BIN"), expected + std::string(16, '\xFF'));
}

}  // namespace
}  // namespace kvr7::e2e
