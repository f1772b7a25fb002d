// kvr7c as a black box on image files written by the common object-file tools, on files it must
// refuse, and on disks that fail under a save.  Every case looks at standard output, standard
// error, the exit status and the files left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

#include "kvr7c_process.h"
#include "platform/base/text.h"

namespace kvr7::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// Bytes that are neither erased (0xFF) nor regular, so a byte lost or misplaced shows.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string withCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs a tool with its output thrown away; true when it ended with status 0.
bool runTool(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Compares two byte strings, naming the sizes and the first difference instead of printing them.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& expected) {
  if (got == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes where " << expected.size()
                                       << " were expected; they differ from byte " << at;
}

// A record of the given kind heads one of the lines of text.
bool hasRecord(const std::string& text, const std::string& head) {
  return text.rfind(head, 0) == 0 || text.find("\n" + head) != std::string::npos;
}

struct Limits {
  rlim_t fileSize = RLIM_INFINITY;   // bytes a file may grow to
  rlim_t openFiles = RLIM_INFINITY;  // highest descriptor number + 1
};

// kvr7c running while the test talks to it: input sent in steps, output awaited, the process's
// open descriptors looked at while it runs.
class Kvr7cChild {
 public:
  Kvr7cChild(const RunRequest& request, Limits limits) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      enterKvr7cStreams(request, in, out, err);
      // A file that reaches its size limit then fails to grow instead of ending the program.
      signal(SIGXFSZ, SIG_IGN);
      for (const auto& [resource, limit] :
           {std::pair{RLIMIT_FSIZE, limits.fileSize}, std::pair{RLIMIT_NOFILE, limits.openFiles}}) {
        const rlimit value{limit, limit};
        if (limit != RLIM_INFINITY && setrlimit(resource, &value) != 0) _exit(125);
      }
      execKvr7c(request);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    signal(SIGPIPE, SIG_IGN);
    send(request.input);
  }

  ~Kvr7cChild() {
    if (pid_ > 0 && !reaped_) finish(0);
  }

  void send(const std::string& text) {
    std::size_t written = 0;
    while (in_ >= 0 && written < text.size()) {
      const ssize_t n = ::write(in_, text.data() + written, text.size() - written);
      if (n <= 0) return;
      written += static_cast<std::size_t>(n);
    }
  }

  // Reads until standard output holds part count times; false on time-out or at its end.
  bool awaitOutput(const std::string& part, std::size_t count, int timeoutMs = 30'000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (countOf(result_.out, part) < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0 || (out_ < 0 && err_ < 0)) return false;
      pump(static_cast<int>(left));
    }
    return true;
  }

  // The targets of the process's open descriptors.
  std::vector<std::string> openDescriptors() const {
    std::vector<std::string> targets;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
      targets.push_back(fs::read_symlink(entry.path(), ec).string());
    }
    return targets;
  }

  // Ends standard input, reads both streams to their end and waits for the exit.
  RunResult finish(int timeoutMs = 60'000) {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out_ >= 0 || err_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) break;
      pump(static_cast<int>(left));
    }
    if (out_ >= 0 || err_ >= 0) kill(pid_, SIGKILL);
    for (int* fd : {&out_, &err_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result_;
  }

  const RunResult& soFar() const { return result_; }

 private:
  void pump(int timeoutMs) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0) return;
    if (out_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0) appendAvailable(out_, result_.out);
    if (err_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0) appendAvailable(err_, result_.err);
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool reaped_ = false;
  RunResult result_;
};

RunResult runLimited(const RunRequest& request, Limits limits) {
  Kvr7cChild child(request, limits);
  return child.finish();
}

constexpr std::uint32_t kLastBufferAddress = 0x7FFFF;

// An image file as the common tools write it; IN and OUT in the command stand for the files.
// srec_cat ends S records with S7, S8 or S9 only when it is given a start address; without one the
// programmer would wait for the end of the load until the PC gives up.
struct ToolFile {
  const char* label;
  std::vector<std::string> tool;
  char kind;                  // H or S
  std::uint32_t fileAddress;  // where the tool put the first byte
  std::uint32_t offset;       // given to the load: buffer address = file address - offset
  std::size_t size;
  std::vector<std::string> records;  // record heads the file must hold
  bool crlf;                         // lines end in CR LF on disk
};

const ToolFile kToolFiles[] = {
    {"objcopy, 16-bit addresses",
     {"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses=0x100", "IN", "OUT"},
     'H',
     0x100,
     0,
     0x1800,
     {":10010000", ":00000001FF"},
     false},
    {"objcopy, segment records across 64 KB",
     {"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses=0x1F800", "IN", "OUT"},
     'H',
     0x1F800,
     0,
     0x1800,
     {":020000021000", ":020000022000", ":04000003"},
     false},
    {"objcopy, linear records above the buffer, with an offset",
     {"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses=0x0103F800", "IN", "OUT"},
     'H',
     0x0103F800,
     0x01000000,
     0x1800,
     {":020000040103", ":020000040104", ":04000005"},
     false},
    {"objcopy, S2 and S8",
     {"objcopy", "-I", "binary", "-O", "srec", "--change-addresses=0x4FF00", "IN", "OUT"},
     'S',
     0x4FF00,
     0,
     0x300,
     {"S0", "S214", "S8"},
     false},
    {"objcopy, S3 and S7 with a 32-bit offset",
     {"objcopy", "-I", "binary", "-O", "srec", "--srec-forceS3", "--change-addresses=0x8000F000",
      "IN", "OUT"},
     'S',
     0x8000F000,
     0x80000000,
     0x2100,
     {"S315", "S7"},
     false},
    {"srec_cat, linear records",
     {"srec_cat", "IN", "-binary", "-offset", "0x2FF00", "-o", "OUT", "-intel"},
     'H',
     0x2FF00,
     0,
     0x1000,
     {":020000040002", ":020000040003"},
     false},
    {"srec_cat, segment records",
     {"srec_cat", "IN", "-binary", "-offset", "0xFF00", "-o", "OUT", "-intel", "-address-length=3"},
     'H',
     0xFF00,
     0,
     0x1000,
     {":020000020000", ":020000021000"},
     false},
    {"srec_cat, 16-bit records, CR LF on disk",
     {"srec_cat", "IN", "-binary", "-offset", "0x4000", "-o", "OUT", "-intel", "-address-length=2"},
     'H',
     0x4000,
     0,
     0x900,
     {":20400000"},
     true},
    {"srec_cat, S1 and S9 with header and count",
     {"srec_cat", "IN", "-binary", "-offset", "0x100", "-o", "OUT", "-motorola",
      "-address-length=2", "-execution-start-address=0x100"},
     'S',
     0x100,
     0,
     0x1234,
     {"S0", "S1", "S5", "S9"},
     false},
    {"srec_cat, S2 and S8, CR LF on disk",
     {"srec_cat", "IN", "-binary", "-offset", "0x1F800", "-o", "OUT", "-motorola",
      "-address-length=3", "-execution-start-address=0x1F800"},
     'S',
     0x1F800,
     0,
     0x1800,
     {"S2", "S8"},
     true},
    // Without a start address srec_cat writes no end record: the PC ends the load with the one
    // that matches the data records.
    {"srec_cat, S1 without an end record",
     {"srec_cat", "IN", "-binary", "-o", "OUT", "-motorola", "-address-length=2"},
     'S',
     0,
     0,
     0x800,
     {"S0", "S1"},
     false},
    {"srec_cat, S2 without an end record, CR LF on disk",
     {"srec_cat", "IN", "-binary", "-offset", "0x3F000", "-o", "OUT", "-motorola",
      "-address-length=3"},
     'S',
     0x3F000,
     0,
     0x1100,
     {"S2"},
     true},
    {"srec_cat, S3 without an end record",
     {"srec_cat", "IN", "-binary", "-offset", "0x10000", "-o", "OUT", "-motorola",
      "-address-length=4"},
     'S',
     0x10000,
     0,
     0x300,
     {"S3"},
     false},
    {"srec_cat, S3 and S7 up to the buffer's last byte",
     {"srec_cat", "IN", "-binary", "-offset", "0x7F010", "-o", "OUT", "-motorola",
      "-address-length=4", "-execution-start-address=0x7F010"},
     'S',
     0x7F010,
     0,
     0xFF0,
     {"S3", "S7"},
     false},
};

// The flat bytes the tools themselves read out of an image file.
std::string toolBinary(const fs::path& file, char kind, const fs::path& scratch) {
  const fs::path out = scratch / "tool.bin";
  if (!runTool({"objcopy", "-I", kind == 'H' ? "ihex" : "srec", "-O", "binary", file.string(),
                out.string()})) {
    return "(objcopy could not read " + file.string() + ")";
  }
  return readFile(out);
}

TEST(Kvr7cFiles, ImagesWrittenByTheCommonToolsLoadAndSaveBackUnchanged) {
  if (!onPath("objcopy") || !onPath("srec_cat")) {
    GTEST_SKIP() << "objcopy (binutils) and srec_cat (srecord) are needed for this test";
  }
  unsigned seed = 1;
  for (const ToolFile& tc : kToolFiles) {
    SCOPED_TRACE(tc.label);
    TempDirectory dir{"kvr7c_files"};
    writeAll(dir.path / "in.bin", randomBytes(tc.size, seed++));
    const std::string name = tc.kind == 'H' ? "IMAGE.HEX" : "IMAGE.S";
    std::vector<std::string> tool = tc.tool;
    std::replace(tool.begin(), tool.end(), std::string("IN"), (dir.path / "in.bin").string());
    std::replace(tool.begin(), tool.end(), std::string("OUT"), (dir.path / name).string());
    ASSERT_TRUE(runTool(tool));
    const std::string records = readFile(dir.path / name);
    for (const std::string& head : tc.records) EXPECT_TRUE(hasRecord(records, head)) << head;
    if (std::string(tc.label).find("without an end record") != std::string::npos) {
      for (const char* end : {"S7", "S8", "S9"}) EXPECT_FALSE(hasRecord(records, end)) << end;
    }
    const std::string expected = toolBinary(dir.path / name, tc.kind, dir.path);
    ASSERT_EQ(expected.size(), tc.size);
    if (tc.crlf) writeAll(dir.path / name, withCrLf(records));

    // The saved range reaches past the image on both sides: neighbours must stay erased.
    const std::uint32_t start = tc.fileAddress - tc.offset;
    const std::uint32_t end = start + static_cast<std::uint32_t>(tc.size) - 1;
    const std::uint32_t before = std::min<std::uint32_t>(16, start);
    const std::uint32_t after = std::min<std::uint32_t>(16, kLastBufferAddress - end);
    const RunResult r = runKvr7c(
        inDirectory(dir, {std::string("L") + tc.kind + name + "," + hex(tc.offset),
                          "SBBACK.BIN," + hex(start - before) + "," + hex(end + after), "Q"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const long lines = static_cast<long>(countOf(records, "\n"));
    char loaded[48];
    std::snprintf(loaded, sizeof loaded,
                  tc.kind == 'H' ? "OK: Load = %ld line\n" : "OK: Load = %10ld line\n", lines);
    EXPECT_THAT(r.out, HasSubstr(loaded));
    EXPECT_THAT(r.out,
                HasSubstr("OK: Save = " + std::to_string(tc.size + before + after) + " byte\n"));
    EXPECT_TRUE(sameBytes(readFile(dir.path / "BACK.BIN"),
                          std::string(before, '\xFF') + expected + std::string(after, '\xFF')));
  }
}

TEST(Kvr7cFiles, SavedRecordFilesAreReadByTheCommonTools) {
  if (!onPath("objcopy") || !onPath("srec_cat")) {
    GTEST_SKIP() << "objcopy (binutils) and srec_cat (srecord) are needed for this test";
  }
  TempDirectory dir{"kvr7c_files"};
  const std::string image = randomBytes(0x1800, 77);
  writeAll(dir.path / "IMAGE.BIN", image);
  // Buffer 0x1F800..0x20FFF crosses 64 KB; the S file is saved 0x20000000 higher.
  const RunResult r =
      runKvr7c(inDirectory(dir, {"LBIMAGE.BIN", "M0,17FF,1F800", "SHOUT.HEX,1F800,20FFF",
                                 "SSOUT.S,1F800,20FFF,20000000", "Q"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  struct Saved {
    const char* name;
    const char* format;
    const char* shift;  // brings the first file address back to 0
    std::vector<std::string> records;
    std::string last;
  };
  const Saved saved[] = {
      {"OUT.HEX", "-intel", "-0x1F800", {":020000040001", ":020000040002"}, ":00000001FF\r\n"},
      {"OUT.S", "-motorola", "-0x2001F800", {"S0", "S3"}, "S7"},
  };
  for (const Saved& s : saved) {
    SCOPED_TRACE(s.name);
    const std::string text = readFile(dir.path / s.name);
    for (const std::string& head : s.records) EXPECT_TRUE(hasRecord(text, head)) << head;
    EXPECT_EQ(countOf(text, "\n"), countOf(text, "\r\n")) << "a line without CR LF on disk";
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1, s.last.size()), s.last);
    const fs::path flat = dir.path / (std::string(s.name) + ".bin");
    ASSERT_TRUE(runTool({"srec_cat", (dir.path / s.name).string(), s.format, "-offset", s.shift,
                         "-o", flat.string(), "-binary"}));
    EXPECT_TRUE(sameBytes(readFile(flat), image));
  }
}

std::string fileOfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

const std::string kRecord0 = ":10000000000102030405060708090A0B0C0D0E0F78";
const std::string kRecord1 = ":10001000101112131415161718191A1B1C1D1E1F68";
const std::string kRecord2 = ":10002000202122232425262728292A2B2C2D2E2F58";
const std::string kEndRecord = ":00000001FF";

TEST(Kvr7cFiles, FilesThatCannotBeLoadedEndTheRunWithTheirReport) {
  struct Case {
    const char* label;
    std::string content;  // of the file FILE; nothing written when empty and not a load of it
    std::string command;
    std::string error;     // UTF-8; all of standard error
    std::string output;    // a part of standard output
    std::string notShown;  // a progress text that must not appear ("" none)
  };
  const std::string s1 = "S1130000000102030405060708090A0B0C0D0E0F74";
  std::string garbage = randomBytes(3000, 5);
  garbage[0] = '\x07';  // neither a record mark nor a line end
  std::replace(garbage.begin(), garbage.end(), '\x1B', '\x1C');  // ESC would break the load off
  const Case cases[] = {
      {"blank line between records", fileOfLines({kRecord0, kRecord1, "", kRecord2, kEndRecord}),
       "LHFILE", "ERROR: 対応するｺ-ﾄﾞがない\n", "Load = 3 line\r", "Load = 4 line"},
      // 538 characters fill a read: its line end arrives alone as the next line.
      {"line of 538 characters", fileOfLines({kRecord0, ":" + std::string(537, '0'), kEndRecord}),
       "LHFILE", "ERROR: 対応するｺ-ﾄﾞがない\n", "Load = 3 line\r", "Load = 4 line"},
      {"line of 600 characters", fileOfLines({kRecord0, ":" + std::string(599, '0'), kEndRecord}),
       "LHFILE", "ERROR: 対応するｺ-ﾄﾞがない\n", "Load = 3 line\r", "Load = 4 line"},
      // One character less goes whole, and the programmer refuses it.
      {"line of 537 characters", fileOfLines({kRecord0, ":" + std::string(536, '0'), kEndRecord}),
       "LHFILE", "ERROR: return of Z9100 is 31\n", "Load = 2 line\r", ""},
      {"S line of 600 characters", fileOfLines({s1, "S1" + std::string(598, '0'), "S9030000FC"}),
       "LSFILE", "ERROR: return of Z9100 is 31\n", "Load =          2 line\r", ""},
      {"garbage as Intel HEX", garbage, "LHFILE", "ERROR: 対応するｺ-ﾄﾞがない\n", "Load = 1 line\r",
       "Load = 2 line"},
      {"garbage as S records", garbage, "LSFILE", "ERROR: return of Z9100 is 31\n",
       "Load =          1 line\r", ""},
      {"bad checksum", fileOfLines({kRecord0, kRecord1.substr(0, 41) + "00", kEndRecord}), "LHFILE",
       "", "WARNING: check sum error\n\n", ""},
      // No whole image: the load ends at once, without waiting for the programmer's answer.
      {"empty Intel HEX file", "", "LHFILE", "ERROR: 対応するｺ-ﾄﾞがない\n",
       "  offset    = 00000000H\n", "Load ="},
      {"Intel HEX without its end record", fileOfLines({kRecord0, kRecord1}), "LHFILE",
       "ERROR: 対応するｺ-ﾄﾞがない\n", "Load = 2 line\r", ""},
      {"empty S file", "", "LSFILE", "ERROR: 対応するｺ-ﾄﾞがない\n", "  offset    = 00000000H\n",
       "Load ="},
      {"empty binary file", "", "LBFILE", "ERROR: ファイルが見つかりません\n",
       "  offset    = 00000000H\n", "Load ="},
      {"a directory", "", "LHSUB", "ERROR: ファイルが見つかりません\n", "*Load Intel HEX file\n",
       "  file name"},
      {"no such folder", "", "SBNODIR\\OUT.BIN,0,F", "ERROR: ファイルが見つかりません\n",
       "  end address   = 0000FH\n", "Save ="},
      {"drive not ready", "", "LHA:\\FILE", "FERROR: ドライブの準備ができていません\n",
       "*Load Intel HEX file\n", "  file name"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.label);
    TempDirectory dir{"kvr7c_files"};
    writeAll(dir.path / "FILE", tc.content);
    fs::create_directory(dir.path / "SUB");
    RunRequest request = inDirectory(dir, {tc.command, "Q"});
    // The progress shows on the terminal, apart from the output that a script reads.
    request.controllingTerminal = true;
    const RunResult r = runKvr7c(request);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, sjis(tc.error));
    const bool progress = tc.output.rfind("Load =", 0) == 0;
    EXPECT_THAT(progress ? r.terminal : r.out, HasSubstr(tc.output));
    if (!tc.notShown.empty()) {
      EXPECT_THAT(r.out + r.terminal, Not(HasSubstr(tc.notShown)));
    }
    EXPECT_THAT(r.out, Not(HasSubstr("Load =")));
    EXPECT_THAT(r.out, Not(HasSubstr("OK: ")));
    EXPECT_FALSE(fs::exists(dir.path / "NODIR"));
  }
}

TEST(Kvr7cFiles, AStoppedLoadKeepsWhatArrivedAndTheProgrammerStaysUsable) {
  TempDirectory dir{"kvr7c_files"};
  writeAll(dir.path / "BLANK.HEX", fileOfLines({kRecord0, kRecord1, "", kRecord2, kEndRecord}));
  const RunResult r = runKvr7c(inDirectory(dir, {}, {}, "LHBLANK.HEX\ny\nSBOUT.BIN,0,2F\ny\nQ\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, sjis("ERROR: 対応するｺ-ﾄﾞがない\n"));
  EXPECT_THAT(r.out, HasSubstr("OK: Save = 48 byte\n"));
  std::string expected;
  for (int i = 0; i < 0x20; ++i) expected.push_back(static_cast<char>(i));
  EXPECT_TRUE(sameBytes(readFile(dir.path / "OUT.BIN"), expected + std::string(16, '\xFF')));
}

TEST(Kvr7cFiles, FailingDisksEndTheSaveWithTheirReport) {
  TempDirectory dir{"kvr7c_files"};
  const std::string image = randomBytes(0x8000, 9);
  writeAll(dir.path / "IMAGE.BIN", image);
  fs::create_directory(dir.path / "D");
  // What a save that is not stopped writes, to compare the files of stopped saves with.
  ASSERT_EQ(runKvr7c(inDirectory(dir, {"LBIMAGE.BIN", "SHFULL.HEX,0,7FFF", "Q"})).status, 0);
  const std::string fullHex = readFile(dir.path / "FULL.HEX");
  ASSERT_GT(fullHex.size(), 0x10000u);

  enum class Left { Nothing, Empty, Prefix };
  struct Case {
    const char* label;
    std::string save;
    std::string fault;  // KVR7_DOS_FAULT
    rlim_t fileSize;
    std::string error;  // UTF-8; all of standard error
    std::string file;   // host path below the directory; "" none to look at
    Left left;
    const std::string* whole;  // what the whole save would have written
  };
  const std::string d = "KVR7_DRIVES=C=/,D=" + (dir.path / "D").string();
  const Case cases[] = {
      {"binary save meets the size limit", "SBOUT.BIN,0,7FFF", "", 5000,
       "ERROR: ディスクがいっぱいです\n", "OUT.BIN", Left::Prefix, &image},
      {"record save meets the size limit", "SHOUT.HEX,0,7FFF", "", 5000,
       "ERROR: ディスクがいっぱいです\n", "OUT.HEX", Left::Prefix, &fullHex},
      {"binary save to a full drive", "SBD:\\OUT.BIN,0,7FFF", "D:\\:full", RLIM_INFINITY,
       "ERROR: ディスクがいっぱいです\n", "D/OUT.BIN", Left::Empty, nullptr},
      {"record save to a full drive", "SHD:\\OUT.HEX,0,7FFF", "D:\\:full", RLIM_INFINITY,
       "ERROR: ディスクがいっぱいです\n", "D/OUT.HEX", Left::Empty, nullptr},
      // A device is no file: only regular files are replaced.
      {"binary save to /dev/full", "SBC:\\DEV\\FULL,0,7FFF", "", RLIM_INFINITY,
       "ERROR: ファイルが見つかりません\n", "", Left::Nothing, nullptr},
      {"record save to a drive that fails to write", "SHD:\\OUT.HEX,0,7FFF", "D:\\:writefault",
       RLIM_INFINITY, "FERROR: ディスクに書き込めません\n", "D/OUT.HEX", Left::Empty, nullptr},
      {"save to a write-protected drive", "SHD:\\OUT.HEX,0,FF", "D:\\:writeprotect", RLIM_INFINITY,
       "FERROR: 書き込み禁止のディスクです\n", "D/OUT.HEX", Left::Nothing, nullptr},
      {"save to a drive that is not ready", "SBA:\\OUT.BIN,0,FF", "", RLIM_INFINITY,
       "FERROR: ドライブの準備ができていません\n", "", Left::Nothing, nullptr},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.label);
    std::vector<std::string> env{d};
    if (!tc.fault.empty()) env.push_back("KVR7_DOS_FAULT=" + tc.fault);
    const RunResult r =
        runLimited(inDirectory(dir, {"LBIMAGE.BIN", tc.save, "DFFF0,FFFF", "Q"}, env),
                   Limits{tc.fileSize, RLIM_INFINITY});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, sjis(tc.error));
    EXPECT_THAT(r.out, HasSubstr("OK: Load =   32768 byte\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("OK: Save")));
    EXPECT_THAT(r.out, Not(HasSubstr("0FFF0 ")));  // the run ended at the failed save
    if (tc.file.empty()) continue;
    const fs::path file = dir.path / tc.file;
    switch (tc.left) {
      case Left::Nothing:
        EXPECT_FALSE(fs::exists(file));
        break;
      case Left::Empty:
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(fs::file_size(file), 0u);
        break;
      case Left::Prefix: {
        const std::string got = readFile(file);
        EXPECT_GT(got.size(), 2048u);
        EXPECT_LE(got.size(), static_cast<std::size_t>(tc.fileSize));
        EXPECT_TRUE(sameBytes(got, tc.whole->substr(0, got.size())));
        break;
      }
    }
    fs::remove(file);
  }
}

// The saved file is closed when a save fails, and ESC and the break confirmation leave the line
// in step: the next command is answered as usual.
TEST(Kvr7cFiles, AfterAFailedSaveTheFileIsClosedAndTheNextCommandWorks) {
  TempDirectory dir{"kvr7c_files"};
  const std::string image = randomBytes(0x8000, 11);
  writeAll(dir.path / "IMAGE.BIN", image);
  Kvr7cChild child(inDirectory(dir, {}, {}, "LBIMAGE.BIN\ny\n"), Limits{5000, RLIM_INFINITY});
  ASSERT_TRUE(child.awaitOutput("KVR7C>", 2));
  const std::string saves[] = {"SBOUT.BIN,0,7FFF", "SHOUT.HEX,0,7FFF"};
  std::size_t prompts = 2;
  for (const std::string& save : saves) {
    SCOPED_TRACE(save);
    child.send(save + "\ny\n");
    ASSERT_TRUE(child.awaitOutput("KVR7C>", ++prompts));
    for (const std::string& target : child.openDescriptors()) {
      EXPECT_THAT(target, Not(HasSubstr("OUT."))) << "the file of the failed save is open";
    }
  }
  child.send("D0,F\nSHA:\\OUT.HEX,0,F\nLHA:\\IN.HEX\nC\nQ\n");
  const RunResult r = child.finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, sjis("ERROR: ディスクがいっぱいです\n"
                        "ERROR: ディスクがいっぱいです\n"
                        "FERROR: ドライブの準備ができていません\n"
                        "FERROR: ドライブの準備ができていません\n"));
  char row[8];
  std::snprintf(row, sizeof row, "%02X %02X ", static_cast<unsigned char>(image[0]),
                static_cast<unsigned char>(image[1]));
  EXPECT_THAT(r.out, HasSubstr(std::string("00000 ") + row));
  // A drive that is not ready asks nothing; the next report is the usual one again.
  EXPECT_THAT(r.out, Not(HasSubstr("Over write [A:")));
  EXPECT_THAT(r.out, HasSubstr("KVR7C>*Buffer clear\n"));
  EXPECT_THAT(r.out.substr(r.out.rfind("KVR7C>*Buffer clear\n")), HasSubstr("     \rOK\n\n"));
}

TEST(Kvr7cFiles, DecliningLoadsAndSavesLeaksNoFileHandle) {
  TempDirectory dir{"kvr7c_files"};
  writeAll(dir.path / "IMAGE.HEX", fileOfLines({kRecord0, kEndRecord}));
  writeAll(dir.path / "IMAGE.BIN", "binary");
  const std::string kept = fileOfLines({kRecord1, kEndRecord});
  writeAll(dir.path / "KEEP.HEX", kept);
  // Every command waits 300 ms on the real clock, so rounds are few; a descriptor limit this low
  // is reached long before the last round if a declined command keeps a single file open.
  constexpr int kRounds = 20;
  const std::string round =
      "LHIMAGE.HEX\nn\nLBIMAGE.BIN\nn\nSHKEEP.HEX,0,F\nn\nSHKEEP.HEX,0,F\ny\nn\n";
  Kvr7cChild child(inDirectory(dir, {}, {}, round), Limits{RLIM_INFINITY, 16});
  ASSERT_TRUE(child.awaitOutput("KVR7C>", 5)) << child.soFar().err;
  const std::size_t baseline = child.openDescriptors().size();
  for (int i = 1; i < kRounds; ++i) {
    child.send(round);
    ASSERT_TRUE(child.awaitOutput("KVR7C>", 1 + 4 * static_cast<std::size_t>(i + 1)))
        << child.soFar().err;
    ASSERT_EQ(child.openDescriptors().size(), baseline) << "round " << i;
  }
  child.send("Q\n");
  const RunResult r = child.finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(countOf(r.out, "  Set parameter OK? (Y/N)-->"), 3u * kRounds);
  EXPECT_EQ(countOf(r.out, "  Over write [KEEP.HEX] ? (Y/N)-->"), 2u * kRounds);
  EXPECT_THAT(r.out, Not(HasSubstr("Load =")));
  EXPECT_THAT(r.out, Not(HasSubstr("Save =")));
  EXPECT_EQ(readFile(dir.path / "KEEP.HEX"), kept);
}

TEST(Kvr7cFiles, AFailingCommandInAResponseFileRunsNothingAfterIt) {
  struct Case {
    const char* label;
    std::string line;
    std::string fault;  // KVR7_DOS_FAULT
    std::string error;  // UTF-8
  };
  const Case cases[] = {
      {"file format error", "LH BLANK.HEX", "", "ERROR: 対応するｺ-ﾄﾞがない\n"},
      {"missing file", "LB NONE.BIN ; gone", "", "ERROR: ファイルが見つかりません\n"},
      {"full drive", "SB D:\\OUT.BIN,0,FF", "D:\\:full", "ERROR: ディスクがいっぱいです\n"},
      {"drive not ready", "LS A:\\IN.S", "", "FERROR: ドライブの準備ができていません\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.label);
    TempDirectory dir{"kvr7c_files"};
    fs::create_directory(dir.path / "D");
    writeAll(dir.path / "GOOD.HEX", fileOfLines({kRecord0, kEndRecord}));
    writeAll(dir.path / "BLANK.HEX", fileOfLines({kRecord1, "", kEndRecord}));
    writeAll(dir.path / "RUN.RSP", "; load, fail, and nothing more\nT0D\nLH GOOD.HEX\n" + tc.line +
                                       "\nSS AFTER.S,0,F\nQ\n");
    std::vector<std::string> env{"KVR7_DRIVES=C=/,D=" + (dir.path / "D").string()};
    if (!tc.fault.empty()) env.push_back("KVR7_DOS_FAULT=" + tc.fault);
    const RunResult r = runKvr7c(inDirectory(dir, {"@RUN.RSP"}, env));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, sjis(tc.error));
    EXPECT_THAT(r.out, HasSubstr("OK: Load = 2 line\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("*Save Motorola S file")));
    EXPECT_THAT(r.out, Not(HasSubstr("KVR7C>")));
    EXPECT_FALSE(fs::exists(dir.path / "AFTER.S"));
  }
}

}  // namespace
}  // namespace kvr7::e2e
