// kvr7c as scripts, log files and users of other languages meet it: progress only where someone
// watches it, UTF-8 unless the locale asks for code page 932, an English line after a report
// that names a silent port, and a trace that tells the far end from the line's own pacing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <string>
#include <vector>

#include "background_process.h"
#include "kvr7c_process.h"
#include "loopback_peer.h"
#include "platform/base/text.h"

namespace kvr7::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// The same job runs twice in one directory, first with a pseudo-terminal as controlling terminal
// and then without one, so the two standard outputs can be compared byte for byte. The second run
// writes over the files of the first.
TEST(Kvr7cLogs, ASaveIntoALogCarriesNoProgressWhichShowsOnTheTerminalAlone) {
  TempDirectory dir{"kvr7c_logs"};
  // Both ranges include their end address. 0 to 3FFF is 16384 bytes, which makes 1024 HEX records
  // of 16 bytes plus the end record, hence 1025 lines below; 0 to 1FFF is 8192 bytes.
  const std::vector<std::string> job = {"SHOUT.HEX,0,3FFF", "SBOUT.BIN,0,1FFF", "B0,FF", "Q"};
  RunRequest watched = inDirectory(dir, job);
  watched.controllingTerminal = true;
  const RunResult onTerminal = runKvr7c(watched);
  const RunResult unwatched = runKvr7c(inDirectory(dir, job));
  ASSERT_EQ(onTerminal.status, 0) << onTerminal.err;
  ASSERT_EQ(unwatched.status, 0) << unwatched.err;
  for (const RunResult* r : {&onTerminal, &unwatched}) {
    EXPECT_THAT(r->out, Not(HasSubstr("WAIT")));
    EXPECT_EQ(countOf(r->out, "Save ="), 2u);  // the two "OK: Save = " lines alone
    EXPECT_THAT(r->out, HasSubstr("  offset        = 00000000H\nOK: Save =       1025 line\n"));
    EXPECT_THAT(r->out, HasSubstr("  end address   = 01FFFH\nOK: Save = 8192 byte\n"));
    // The five blanks and the carriage return that wipe the WAIT do reach standard output,
    // although the word itself must not.
    EXPECT_THAT(r->out, HasSubstr("*Blank check\n     \rOK\n\n"));
  }
  // The log is the same whether someone watches or not.
  EXPECT_EQ(onTerminal.out, unwatched.out);
  // On the terminal: the greeting's WAIT, the progress of both saves, each cleared at its end.
  const std::string& shown = onTerminal.terminal;
  EXPECT_THAT(shown, HasSubstr("WAIT\r"));
  EXPECT_THAT(shown, HasSubstr("Save =       1025 line\r"));
  EXPECT_THAT(shown, HasSubstr("Save = 8192 byte\r"));
  // "Save = 8192 byte" is 16 characters long, so 16 blanks between two carriage returns wipe it
  // completely and leave the cursor at column 0.
  EXPECT_THAT(shown, HasSubstr("Save = 8192 byte\r" + std::string(16, ' ') + "\r"));
  EXPECT_EQ(unwatched.terminal, "");
  EXPECT_EQ(readFile(dir.path / "OUT.BIN").size(), 0x2000u);
}

TEST(Kvr7cLogs, TheSuccessLineOfAnSLoadStaysOnItsOwnLine) {
  TempDirectory dir{"kvr7c_logs"};
  // The S1 count 07 covers two address bytes, the four data bytes "ABCD" and the checksum:
  // 07+00+00+41+42+43+44 = 111H, and the complement of its low byte 11H is EE. With the S9 end
  // record the load reports 2 lines. The temporary stream closes at the end of this statement, so
  // the file is complete before kvr7c starts.
  std::ofstream(dir.path / "IN.S") << "S107000041424344EE\nS9030000FC\n";
  const RunResult r = runKvr7c(inDirectory(dir, {"LSIN.S", "Q"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // The wiping blanks must come after the line feed; before it, their carriage return would let
  // them overwrite the success line on a terminal.
  EXPECT_THAT(r.out, HasSubstr("  offset    = 00000000H\nOK: Load =          2 line\n     \r\n"));
}

TEST(Kvr7cLocales, OutputIsUtf8UnlessTheLocaleAsksForCodePage932) {
  struct Case {
    std::vector<std::string> env;
    bool utf8;
  };
  // Every row names LC_ALL and LC_CTYPE as empty, because execKvr7c drops an inherited variable
  // only when the request sets it, and an inherited LC_ALL would outrank LANG. The last two rows
  // show KVR7_CODEPAGE overruling the locale in both directions.
  const Case cases[] = {
      {{"LANG=C", "LC_ALL=", "LC_CTYPE="}, true},
      {{"LANG=POSIX", "LC_ALL=", "LC_CTYPE="}, true},
      {{"LANG=", "LC_ALL=", "LC_CTYPE="}, true},
      {{"LANG=ja_JP.UTF-8", "LC_ALL=", "LC_CTYPE="}, true},
      {{"LANG=ja_JP.SJIS", "LC_ALL=", "LC_CTYPE="}, false},
      {{"LANG=C", "LC_ALL=", "LC_CTYPE=", "KVR7_CODEPAGE=932"}, false},
      {{"LANG=ja_JP.SJIS", "LC_ALL=", "LC_CTYPE=", "KVR7_CODEPAGE=utf-8"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.front() + (c.env.size() > 3 ? " " + c.env.back() : ""));
    // Passing an environment replaces RunRequest's default one, whose KVR7_CODEPAGE=932 would
    // settle the encoding before the locale had a say.
    std::vector<std::string> env = {"KVR7_COM1=sim"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    const RunResult r = runKvr7c(RunRequest({"X"}, env));
    EXPECT_EQ(r.status, 1);
    const std::string utf8 = "ERROR: コマンドエラ－\n";
    EXPECT_EQ(r.err, c.utf8 ? utf8 : sjis(utf8));
  }
}

TEST(Kvr7cLocales, ASilentPeerIsNamedInEnglishButNotUnderAJapaneseLocale) {
  LoopbackPeer peer;  // silent
  ASSERT_NE(peer.port, 0);
  const std::string com1 = "tcp://127.0.0.1:" + std::to_string(peer.port);
  // LANG alone may differ between the two runs, so the variables that outrank it are emptied and
  // the code page is fixed. Naming KVR7_HINTS, even as empty, keeps withHintsChosen from adding
  // KVR7_HINTS=0.
  auto run = [&](const std::string& lang) {
    // KVR7_HINTS left to the locale.
    return runKvr7c(RunRequest({"Q"}, {"KVR7_COM1=" + com1, "KVR7_HINTS=", "LANG=" + lang,
                                       "LC_ALL=", "LC_MESSAGES=", "KVR7_CODEPAGE=utf-8"}));
  };
  // Both wait out the greeting's waiting limit at the same time.
  auto english = std::async(std::launch::async, run, "en_US.UTF-8");
  // The explicit async policy matters: a deferred call would start only at its get(), and the two
  // waits would then follow one another.
  auto japanese = std::async(std::launch::async, run, "ja_JP.UTF-8");
  const RunResult en = english.get(), ja = japanese.get();
  const std::string report = "ERROR: 通信エラ－：ケ－ブル、電源を確認してください\n";
  EXPECT_EQ(en.status, 1);
  EXPECT_EQ(en.err, report + "COM1 (" + com1 +
                        ", 9600 baud): no answer from the programmer within 33 s; check the "
                        "cable and the power, the port (KVR7_COM1, KVR7_COM2, -P) and the speed "
                        "(-S)\n");
  EXPECT_EQ(ja.status, 1);
  EXPECT_EQ(ja.err, report);
  // The language changes standard error alone.
  EXPECT_EQ(en.out, ja.out);
}

TEST(Kvr7cTrace, StartsWithTheDateAndTheLineAndLogsNoCtsOfTheLinesOwnQueue) {
  ASSERT_EQ(access(kKvr7sim.c_str(), X_OK), 0) << kKvr7sim << " is not built";
  TempDirectory dir{"kvr7c_trace"};
  BackgroundProcess sim;
  ASSERT_TRUE(sim.start({kKvr7sim, "--pty"}));
  // kvr7c can be given the port only after the simulator has announced it, so this read must come
  // before the request is built.
  const std::string announced = sim.readLine(10'000);
  ASSERT_EQ(announced.rfind("PTY /", 0), 0u) << announced;
  // Drops "PTY " and keeps the slash: "PTY /dev/pts/5" becomes "/dev/pts/5".
  const std::string pty = announced.substr(4);
  fs::copy_file(kSourceDir + "/data/sample.hex", dir.path / "sample.hex");
  const fs::path trace = dir.path / "trace.txt";
  RunRequest request({"LHsample.hex", "SHOUT.HEX,0,7FFF", "Q"},
                     {"KVR7_COM1=" + pty, "KVR7_CODEPAGE=932", "KVR7_TRACE=" + trace.string()});
  request.directory = dir.path.string();
  const RunResult r = runKvr7c(request);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string text = readFile(trace);
  const std::string head = text.substr(0, text.find('\n'));
  const std::regex expected("\\+0\\.000000 trace of COM1 \\(" + pty +
                            "\\), 8N1, begun \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}");
  // regex_match has to cover the whole first line, so extra text at either end fails too.
  EXPECT_TRUE(std::regex_match(head, expected)) << head;
  EXPECT_THAT(text, HasSubstr(" speed 9600\n"));
  // A pseudo-terminal has no CTS: nothing but the one "CTS on" of the start.
  EXPECT_EQ(countOf(text, " CTS off"), 0u);
  EXPECT_EQ(countOf(text, " CTS on"), 1u);
}

// /dev/full can be opened, but writes to it fail with "no space left on device". Comparing all of
// standard error proves that the message comes just once, and the output of the later C command
// proves that the run went on.
TEST(Kvr7cTrace, ATraceThatCannotBeWrittenIsSaidOnceAndTheRunGoesOn) {
  const RunResult r = runKvr7c(RunRequest(
      {"B0,FF", "C", "Q"}, {"KVR7_COM1=sim", "KVR7_TRACE=/dev/full", "KVR7_CODEPAGE=932"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "KVR7_TRACE: /dev/full: no space left on device; the trace stops here\n");
  EXPECT_THAT(r.out, HasSubstr("*Buffer clear\n"));
}

}  // namespace
}  // namespace kvr7::e2e
