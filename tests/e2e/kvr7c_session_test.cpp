// kvr7c as a black box: typical sessions through its standard streams and exit status, on the
// built-in simulator and on kvr7sim behind a pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvr7c_process.h"
#include "platform/base/text.h"
#include "tests/support/fd_reading.h"

namespace kvr7::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// The bytes an Intel HEX file puts into a 32-K-byte buffer that starts out erased (0xFF).
std::string imageOfHex(const std::string& text) {
  // The size is fixed at 32768 bytes, so a record reaching past 7FFFH makes at() below throw
  // instead of growing the image.
  std::string image(0x8000, '\xFF');
  std::istringstream lines(text);
  std::string line;
  // The base holds for the data records that follow until another type 2 or type 4 record replaces
  // it.
  std::uint32_t base = 0;
  while (std::getline(lines, line)) {
    // The shortest record is the colon and five byte pairs (count, two of address, type,
    // checksum), 11 characters in all.
    if (line.size() < 11 || line[0] != ':') continue;
    auto byteAt = [&](std::size_t i) {
      return static_cast<std::uint32_t>(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16));
    };
    // For ":10012000..." this gives count 16, address 0120H and type 0; the data then starts at
    // byte 4. The checksum is not compared.
    const std::uint32_t count = byteAt(0), address = byteAt(1) << 8 | byteAt(2), type = byteAt(3);
    // Type 2 carries a segment, so 0100H becomes base 1000H; type 4 carries the upper 16 address
    // bits, so a value other than 0 there lies beyond this buffer.
    if (type == 2) base = (byteAt(4) << 8 | byteAt(5)) << 4;
    if (type == 4) base = (byteAt(4) << 8 | byteAt(5)) << 16;
    if (type != 0) continue;
    for (std::uint32_t i = 0; i < count; ++i) {
      image.at(base + address + i) = static_cast<char>(byteAt(4 + i));
    }
  }
  return image;
}

TEST(Kvr7cSession, CommandArgumentsRunAndQuit) {
  const RunResult r = runKvr7c(RunRequest({"T0D", "B", "D0,F", "Q"}));
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with position 0 can match only at the start, so the banner must be the very first
  // output.
  EXPECT_EQ(r.out.rfind("Kavrin-7 Controler V1.02", 0), 0u);
  EXPECT_THAT(r.out, HasSubstr("SYSTEM ROM ver"));
  EXPECT_THAT(r.out, HasSubstr("*Device select\nOK: code = D  32KBYTE EPROM\n"));
  EXPECT_THAT(r.out, HasSubstr("*Blank check\n     \rOK\n\n"));
  EXPECT_THAT(r.out, HasSubstr("00000 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
                               "................\n"));
  // With Q among the arguments the run ends without ever prompting for a command.
  EXPECT_THAT(r.out, Not(HasSubstr("KVR7C>")));
  EXPECT_EQ(r.err, "");
}

// The simulator takes a version text only as long as its VR answer can carry to the PC (20 bytes
// with "00:" and CR LF); a longer one is refused at once, saying why, instead of a start-up that
// fails on the answer.
TEST(Kvr7cSession, TheSimulatorsVersionIsOnlyWhatItsAnswerCanCarry) {
  // 15 characters with "00:" and CR LF make exactly 20 bytes; the 16 of the second run would make
  // 21.
  const RunResult fits = runKvr7c(
      RunRequest({"Q"}, {"KVR7_COM1=sim", "KVR7_CODEPAGE=932", "KVR7_SIM=rom=ABCDEFGHIJKLMNO"}));
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_THAT(fits.out, HasSubstr("SYSTEM ROM verABCDEFGHIJKLMNO\n"));

  const RunResult tooLong = runKvr7c(
      RunRequest({"Q"}, {"KVR7_COM1=sim", "KVR7_CODEPAGE=932", "KVR7_SIM=rom=ABCDEFGHIJKLMNOP"}));
  EXPECT_NE(tooLong.status, 0);
  EXPECT_THAT(tooLong.err, HasSubstr("KVR7_SIM: bad value for simulator option rom: "
                                     "ABCDEFGHIJKLMNOP (1 to 15 characters"));
}

TEST(Kvr7cSession, TheMainJobProgramsVerifiesAndSaves) {
  TempDirectory dir{"kvr7c_e2e"};
  // The child runs in this directory, and the files are named relative to it, so both
  // subdirectories must exist before it starts.
  fs::create_directories(dir.path / "data");
  fs::create_directories(dir.path / "out");
  fs::copy_file(kSourceDir + "/data/sample.hex", dir.path / "data/sample.hex");
  fs::copy_file(kSourceDir + "/data/demo.rsp", dir.path / "data/demo.rsp");
  RunRequest request({"@data/demo.rsp"});
  request.directory = dir.path.string();
  const RunResult r = runKvr7c(request);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("OK: Load = "));
  EXPECT_EQ(countOf(r.out, "OK: SUM = "), 2u);  // program and verify
  const std::size_t sum = r.out.find("OK: SUM = ");
  // "OK: SUM = " is 10 characters, so 16 also take in the first six after it; finding that same
  // text twice shows that both sums agree.
  EXPECT_EQ(countOf(r.out, r.out.substr(sum, 16)), 2u) << "the verify sum differs";
  // These bytes are the ASCII codes of "Kavrin-7".
  EXPECT_THAT(r.out, HasSubstr("00000 4B 61 76 72 69 6E 2D 37"));

  const std::string expected = imageOfHex(readFile(kSourceDir + "/data/sample.hex"));
  // The whole 32 K bytes are compared, so addresses that no record fills must read back as FF.
  EXPECT_EQ(readFile(dir.path / "out/demo.bin"), expected);
  const std::string records = readFile(dir.path / "out/demo.s");
  EXPECT_EQ(records.rfind("S0", 0), 0u);
  EXPECT_THAT(records, HasSubstr("\r\nS9"));
}

TEST(Kvr7cSession, InteractiveSessionAsksAndEndsWithStandardInput) {
  // The line ending standard input has no line end and is not followed by Q.
  const RunResult r =
      runKvr7c(RunRequest({}, {"KVR7_COM1=sim", "KVR7_CODEPAGE=932"}, "W0,FF\ny\nBT h\nBT"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("*System command\n"));
  // Input from a pipe is not echoed, which is why the command's heading follows the prompt
  // directly; the "y" is consumed by the Y/N question.
  EXPECT_THAT(r.out, HasSubstr("KVR7C>*Write device\n  start address = 00000H\n"
                               "  end address   = 000FFH\n  mode          = ALL\n"
                               "  Set parameter OK? (Y/N)-->OK: SUM = "));
  EXPECT_THAT(r.out, HasSubstr("KVR7C>*Buffer type\nOK: Even = High\n"));
  // "BT h" sets the order and the bare BT reports it again, so the second match proves that the
  // unterminated last line was carried out.
  EXPECT_EQ(countOf(r.out, "OK: Even = High\n"), 2u);
  EXPECT_EQ(r.err, "");
}

TEST(Kvr7cSession, FailuresEndWithStatusOne) {
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    std::string environment;  // the line of COM1
    std::string error;        // UTF-8; the exact standard error
  };
  // Where Q follows the failing command, the expected status is still 1: the failure ends the run
  // before Q could end it normally.
  const Case cases[] = {
      {{"-S1200"}, "", "sim", "ERROR: ボ－レトのセットに失敗しました\n"},
      {{"@NO_SUCH.RSP"}, "", "sim", "ERROR: レスポンスファイルがオ－プンできません\n"},
      {{"X", "Q"}, "", "sim", "ERROR: コマンドエラ－\n"},
      {{"E", "Q"}, "", "sim", "ERROR: ＥＰＲＯＭはデ－タ消去できません\n"},
      {{"LH", "Q"}, "", "sim", "ERROR: パラメ－タの数が違います\n"},
      {{"LHNO_SUCH.HEX", "Q"}, "", "sim", "ERROR: ファイルが見つかりません\n"},
  };
  for (const Case& tc : cases) {
    const RunResult r = runKvr7c(
        RunRequest(tc.arguments, {"KVR7_COM1=" + tc.environment, "KVR7_CODEPAGE=932"}, tc.input));
    EXPECT_EQ(r.status, 1) << tc.arguments[0];
    // The child writes in code page 932, so the UTF-8 text of the table is converted before the
    // exact comparison.
    EXPECT_EQ(r.err, sjis(tc.error)) << tc.arguments[0];
  }
}

TEST(Kvr7cSession, ALineThatCannotBeOpenedIsNamed) {
  const RunResult r =
      runKvr7c(RunRequest({"Q"}, {"KVR7_COM1=/nonexistent/ttyX", "KVR7_CODEPAGE=utf-8"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("/nonexistent/ttyX"));
  EXPECT_THAT(r.err, HasSubstr("ERROR: 通信エラ－：ケ－ブル、電源を確認してください\n"));
  // Without an open line there is no greeting, hence no ROM version.
  EXPECT_THAT(r.out, Not(HasSubstr("SYSTEM ROM")));
}

TEST(Kvr7cSession, TextsAreReadableInAUtf8Terminal) {
  // M copies 0 to F to address 10 and succeeds; the unknown X after it causes the status of 1.
  const RunResult r =
      runKvr7c(RunRequest({"M0,F,10", "X"}, {"KVR7_COM1=sim", "KVR7_CODEPAGE=utf-8"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("*ムーブ:指定したアドレス間のデータをコピーします\n"
                               "  転送元開始アドレス= 00000H\n"));
  EXPECT_EQ(r.err, "ERROR: コマンドエラ－\n");
}

TEST(Kvr7cSession, AJapaneseFileNameTypedInAUtf8TerminalNamesThatFile) {
  TempDirectory dir{"kvr7c_e2e"};
  fs::copy_file(kSourceDir + "/data/sample.hex", dir.path / "サンプル.hex");
  // The arguments hold no Q, so the session goes on with standard input: the save, the answer to
  // its question, then Q.
  RunRequest request({"LHサンプル.hex"}, {"KVR7_COM1=sim", "KVR7_CODEPAGE=utf-8"},
                     "SBコピー.bin,0,7FFF\ny\nQ\n");
  request.directory = dir.path.string();
  const RunResult r = runKvr7c(request);
  EXPECT_EQ(r.status, 0) << r.err;
  // The name is shown with its extension in capitals, yet the file on disk with the small one is
  // found.
  EXPECT_THAT(r.out, HasSubstr("  file name = サンプル.HEX\n"));
  EXPECT_THAT(r.out, HasSubstr("OK: Load = 203 line\n"));
  EXPECT_EQ(readFile(dir.path / "コピー.bin").substr(0, 16), "Kavrin-7 sample ");
}

TEST(Kvr7cSession, ASaveToAFullDiskIsReportedAndEndsTheRun) {
  TempDirectory dir{"kvr7c_e2e"};
  // The fault applies to OUT.BIN alone; OUT.HEX could be written, so its absence shows that the
  // second command was not reached.
  RunRequest request({"SBOUT.BIN,0,7FFF", "SHOUT.HEX,0,FF", "Q"},
                     {"KVR7_COM1=sim", "KVR7_CODEPAGE=932",
                      "KVR7_DOS_FAULT=" + (dir.path / "OUT.BIN").string() + ":full"});
  request.directory = dir.path.string();
  const RunResult r = runKvr7c(request);
  EXPECT_EQ(r.status, 1);
  // A full disk is no device condition: no "FERROR: " line, the save reports the disk as full.
  EXPECT_EQ(r.err, sjis("ERROR: ディスクがいっぱいです\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("OK: Save")));
  EXPECT_FALSE(fs::exists(dir.path / "OUT.HEX"));  // the run ended at the failed save
}

// kvr7sim serving a pseudo-terminal, and kvr7c on that device.
TEST(Kvr7cSession, TalksToTheSimulatorProgramOverAPseudoTerminal) {
  // The pipe carries the simulator's standard output, on which it announces the path of its
  // terminal.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t sim = fork();
  if (sim == 0) {
    setsid();
    dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    execl(kKvr7sim.c_str(), kKvr7sim.c_str(), "--pty", static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit leaves without running the exit handlers or flushing the
    // buffers copied from the test process.
    _exit(127);
  }
  ::close(fds[1]);
  // The parent's write end is closed first, so that a simulator that dies early gives end of file
  // here.
  const std::string first = support::readLineFrom(fds[0], 10'000);
  ASSERT_EQ(first.rfind("PTY ", 0), 0u) << first;
  // "PTY " is four characters; what follows is the device path for COM1.
  const RunResult r = runKvr7c(RunRequest({"T", "B", "Q"}, {"KVR7_COM1=" + first.substr(4)}));
  kill(sim, SIGTERM);
  int status = 0;
  // Reaps the child so that no zombie process is left.
  waitpid(sim, &status, 0);
  ::close(fds[0]);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("SYSTEM ROM ver"));
  EXPECT_THAT(r.out, HasSubstr("OK: code = "));
  EXPECT_THAT(r.out, HasSubstr("*Blank check\n     \rOK\n\n"));
}

}  // namespace
}  // namespace kvr7::e2e
