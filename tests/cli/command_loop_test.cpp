// The start-up, the options, the three sources of commands and the dispatcher of kvr7c.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "platform/base/text.h"

namespace kvr7::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kBanner = "Kavrin-7 Controler V1.02";
const std::string kHelpFirst = "*System command\n";
const std::string kPrompt = "KVR7C>";
// A prompt as it follows the output before it (the help text holds "KVR7C>" in an example).
const std::string kPromptLine = "\nKVR7C>";

// Steps on by one character after a match, so overlapping matches would count too.
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

using CommandLoop = CliFixture;

TEST_F(CommandLoop, NoArgumentsShowsBannerVersionHelpAndPrompt) {
  EXPECT_EQ(run({}, "Q\n"), 0);
  const std::string o = out();
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test.
  ASSERT_EQ(o.rfind(kBanner, 0), 0u) << o;
  const std::size_t version = o.find("\nSYSTEM ROM ver1.20\n");
  const std::size_t help = o.find(kHelpFirst);
  ASSERT_NE(version, std::string::npos);
  ASSERT_NE(help, std::string::npos);
  EXPECT_LT(version, help);
  // Q prints nothing of its own, so the prompt it was typed at is the last output.
  EXPECT_EQ(o.substr(o.size() - kPrompt.size()), kPrompt);
  EXPECT_THAT(o, HasSubstr(" SB -  Save Bin file\nKVR7C>"));
  EXPECT_EQ(err(), "");
  EXPECT_EQ(con(), "WAIT\r");
  EXPECT_EQ(peer.lines, (std::vector<std::string>{"ON", "VR", "US0", "US1", "US2"}));
  EXPECT_FALSE(link.port.open);  // closed on the way out
  EXPECT_EQ(peer.baud, 9600u);
}

TEST_F(CommandLoop, CommandArgumentsRunFirstThenTheRememberedMode) {
  // T27 B Q: no help text and no prompt.
  EXPECT_EQ(run({"T27", "B", "Q"}), 0);
  EXPECT_THAT(out(), Not(HasSubstr(kHelpFirst)));
  EXPECT_THAT(out(), Not(HasSubstr(kPrompt)));
  EXPECT_THAT(out(), HasSubstr("OK: code = 27  32KBYTE EPROM\n"));
  // Selecting a device asks for US0 to US2 again; the blank check then covers 0 to 7FFF, the end
  // address US1 reported.
  EXPECT_EQ(peer.commandLines(),
            (std::vector<std::string>{"TS27", "US0", "US1", "US2", "BL0,7FFF"}));
}

TEST_F(CommandLoop, AfterTheArgumentsThePromptComesWithoutHelp) {
  EXPECT_EQ(run({"T27", "B"}, "Q\n"), 0);
  EXPECT_THAT(out(), Not(HasSubstr(kHelpFirst)));
  EXPECT_EQ(countOf(out(), kPrompt), 1u);
}

TEST_F(CommandLoop, ArgumentsThenResponseFileThenPrompt) {
  writeFile("RUN.TXT",
            "; select, load, write\r\n"
            "\r\n"
            "   ; only blanks and a comment\r\n"
            "BS100   ; set the start\r\n"
            "bt h\r\n"
            "k please wait\r\n");
  // The key arrives at 60 virtual seconds to release the pause in the file's last line. After that
  // the file is used up and the prompt takes Q from standard input.
  keyboard.press('x', 60'000'000);
  EXPECT_EQ(run({"T27", "@RUN.TXT"}, "Q\n"), 0);
  EXPECT_EQ(peer.commandLines(),
            (std::vector<std::string>{"TS27", "US0", "US1", "US2", "BS100", "TW1"}));
  const std::string o = out();
  EXPECT_LT(o.find("OK: code = 27"), o.find("OK: start address = 00100\n"));
  EXPECT_THAT(o, HasSubstr("OK: Even = High\n"));
  // Only the first word after K is shown; "wait" is dropped.
  EXPECT_THAT(o, HasSubstr("*Pause\nplease\n"));
  EXPECT_EQ(countOf(o, kPrompt), 1u);
  EXPECT_EQ(o.substr(o.size() - kPrompt.size()), kPrompt);
  EXPECT_EQ(err(), "");
}

TEST_F(CommandLoop, AFailingResponseFileCommandEndsTheRunUnread) {
  writeFile("RUN.TXT", "B\nT28\nQ\n");
  // Status 10 makes the blank check fail. T28 and Q stay unread, which is why BL is the only
  // command sent and the run returns 1.
  peer.answer("BL", "10:00005,7F\r\n");
  EXPECT_EQ(run({"@RUN.TXT"}), 1);
  EXPECT_THAT(out(), HasSubstr("WARNING: blank error address - data\n"));
  EXPECT_EQ(peer.commandLines(), (std::vector<std::string>{"BL0,7FFF"}));
  EXPECT_FALSE(link.port.open);
}

TEST_F(CommandLoop, AResponseFileGoneBeforeItsFirstCommandEndsTheRunSilently) {
  writeFile("R.TXT", "B\nQ\n");
  peer.hook = [this](const std::string& line) -> std::optional<std::string> {
    // The file has to exist while the options are checked, so it is removed only when the first
    // argument's command reaches the peer. Returning no answer leaves TS27 to the default reply,
    // and the Q on standard input must not turn the failure into a 0.
    if (line == "TS27") std::filesystem::remove(dir / "R.TXT");
    return std::nullopt;
  };
  EXPECT_EQ(run({"T27", "@R.TXT"}, "Q\n"), 1);
  EXPECT_EQ(err(), "");
  EXPECT_EQ(peer.commandLines(), (std::vector<std::string>{"TS27", "US0", "US1", "US2"}));
  EXPECT_FALSE(link.port.open);
}

TEST_F(CommandLoop, OutsideInteractiveModeNothingIsAsked) {
  EXPECT_EQ(run({"W", "Q"}), 0);
  EXPECT_THAT(out(), Not(HasSubstr("(Y/N)")));
  EXPECT_EQ(peer.commandLines(), (std::vector<std::string>{"WT0,7FFF,0"}));
}

TEST_F(CommandLoop, OptionsChooseRateAndPortAndTheLaterOneCounts) {
  env.set("KVR7", "1");
  writeFile("A.TXT", "T28\n");
  writeFile("B.TXT", "T29\nQ\n");
  // The rate 19200 replaces 9600 and B.TXT replaces A.TXT, so T28 is never sent. The unknown -x
  // raises no error, and the port is wired once, after the options are settled.
  EXPECT_EQ(run({"-S9600", "-s19200", "-x", "-p", "@A.TXT", "@B.TXT"}), 0);
  EXPECT_EQ(wiredPorts, std::vector<int>{2});
  EXPECT_EQ(peer.baud, 19200u);
  EXPECT_EQ(peer.commandLines(), (std::vector<std::string>{"TS29", "US0", "US1", "US2"}));
}

TEST_F(CommandLoop, OptionErrorsComeBeforeTheBanner) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // A rate that is not offered, a missing one, one with trailing characters, a file that does not
  // exist and a name that is too long. Each must fail before the port is wired or anything is
  // printed.
  const Case cases[] = {
      {{"-S1200"}, "ERROR: ボ－レトのセットに失敗しました\n"},
      {{"-S"}, "ERROR: ボ－レトのセットに失敗しました\n"},
      {{"-S9600x"}, "ERROR: ボ－レトのセットに失敗しました\n"},
      {{"@MISSING.TXT"}, "ERROR: レスポンスファイルがオ－プンできません\n"},
      {{"@" + std::string(130, 'A')}, "ERROR: レスポンスファイルがオ－プンできません\n"},
  };
  for (const Case& tc : cases) {
    errStream.clear();
    EXPECT_EQ(runKvr7c(*controller, tc.arguments), 1) << tc.arguments[0];
    EXPECT_EQ(err(), cp(tc.error)) << tc.arguments[0];
  }
  EXPECT_EQ(out(), "");
  EXPECT_TRUE(wiredPorts.empty());
  EXPECT_TRUE(peer.lines.empty());
}

TEST_F(CommandLoop, ASilentProgrammerEndsTheStartUpAfterTheWaitingLimit) {
  // An empty reply overrides the default for ON and keeps the line silent. The wait of 32,767 ms
  // passes on the virtual clock, so the test does not sit through it.
  peer.answer("ON", "");
  const std::uint64_t before = clock.nowUs();
  EXPECT_EQ(run({}, "Q\n"), 1);
  EXPECT_GE(clock.nowUs() - before, 32'767'000u);
  EXPECT_EQ(err(), cp("ERROR: 通信エラ－：ケ－ブル、電源を確認してください\n"));
  EXPECT_THAT(out(), HasSubstr(kBanner));
  EXPECT_THAT(out(), Not(HasSubstr("SYSTEM ROM")));
  EXPECT_EQ(peer.lines, std::vector<std::string>{"ON"});
  EXPECT_FALSE(link.port.open);
}

TEST_F(CommandLoop, ALineThatCannotBeOpenedIsNamedAndEndsTheRun) {
  // This replaces the fixture's wiring, so no peer is attached. The text of the failure comes out
  // first and the general communication error follows.
  controller->wirePort = [](int) {
    return Status<void>(Failure{"/dev/ttyS9: No such file or directory"});
  };
  EXPECT_EQ(run({}, "Q\n"), 1);
  EXPECT_EQ(err(), "/dev/ttyS9: No such file or directory\n" +
                       cp("ERROR: 通信エラ－：ケ－ブル、電源を確認してください\n"));
  EXPECT_THAT(out(), Not(HasSubstr("SYSTEM ROM")));
}

TEST_F(CommandLoop, TheEndOfStandardInputEndsLikeQ) {
  // The last line has no line end; it runs once and is never repeated.
  EXPECT_EQ(run({}, "T27\nBS100"), 0);
  EXPECT_EQ(peer.commandLines(), (std::vector<std::string>{"TS27", "US0", "US1", "US2", "BS100"}));
  // One prompt each for T27 and BS100, and a third at which the input turns out to have ended.
  EXPECT_EQ(countOf(out(), kPromptLine), 3u);
  EXPECT_FALSE(link.port.open);
}

TEST_F(CommandLoop, PromptErrorsAreReportedAndTheLoopGoesOn) {
  const std::string longLine = "T27," + std::string(140, '1');
  // Empty and blank lines are passed over without an error. The long line has 144 characters and
  // is rejected whole, so its valid beginning T27 selects nothing. T28 stands after Q and is never
  // read.
  EXPECT_EQ(run({}, "X\n\n   \n" + longLine + "\nbs100\nQ\nT28\n"), 0);
  EXPECT_EQ(countOf(err(), cp("ERROR: コマンドエラ－\n")), 2u);  // X and the long line
  EXPECT_EQ(peer.commandLines(), (std::vector<std::string>{"BS100"}));
  // Six prompts, and the example in the help text.
  EXPECT_EQ(countOf(out(), kPrompt), 7u);
}

TEST_F(CommandLoop, ErrorsOutsideInteractiveModeEndTheRun) {
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string responseFile;
  };
  // Unlike at the prompt, an empty or blank argument is an error here. A comment line of 301
  // characters fails too, so being a comment does not exempt it from the length limit. The Q after
  // each bad command would give status 0 if it were reached.
  const Case cases[] = {
      {"unknown command", {"X", "Q"}, ""},
      {"empty argument", {"", "Q"}, ""},
      {"argument of blanks", {"  ", "Q"}, ""},
      {"too long argument", {"BS" + std::string(130, '0'), "Q"}, ""},
      {"too long response line", {"@R.TXT"}, "BS" + std::string(140, '1') + "\nQ\n"},
      {"too long comment line", {"@R.TXT"}, ";" + std::string(300, 'c') + "\nQ\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    if (!tc.responseFile.empty()) writeFile("R.TXT", tc.responseFile);
    errStream.clear();
    peer.lines.clear();
    // One controller serves all the cases, so the previous response file must be forgotten before
    // the next run.
    controller->response = {};
    EXPECT_EQ(runKvr7c(*controller, tc.arguments), 1);
    EXPECT_EQ(err(), cp("ERROR: コマンドエラ－\n"));
    EXPECT_TRUE(peer.onlyGreetings());
  }
}

TEST_F(CommandLoop, AResponseFileThatCannotBeReadEndsTheRunInTheDosWords) {
  writeFile("R.TXT", "T27\nQ\n");
  // The fault strikes reading, not opening, so the option check still accepts the file and the
  // failure shows up at its first command.
  dos->injectFault((dir / "R.TXT").string(), critical::kReadFault, FaultOn::Read);
  // Standard input would end the run as Q does: the failure must not turn into success.
  EXPECT_EQ(run({"@R.TXT"}), 1);
  EXPECT_EQ(err(), cp("FERROR: ディスクが読み込めません\n"));
  EXPECT_TRUE(peer.onlyGreetings());
  EXPECT_FALSE(link.port.open);
}

TEST_F(CommandLoop, EscAtAPauseInAResponseFileEndsTheRun) {
  writeFile("R.TXT", "K\nQ\n");
  // ESC comes at 5 virtual seconds, when the pause is already waiting. It counts as a failure, so
  // the Q in the file is not run.
  keyboard.press(27, 5'000'000);
  EXPECT_EQ(run({"@R.TXT"}), 1);
  EXPECT_THAT(out(), HasSubstr("*Pause\nHit any key\n     \rWARNING: user break\n\n"));
}

TEST_F(CommandLoop, SystemCommandsAreNotReportedExceptPauseAndBuzzer) {
  // Releases the pause of K, the third argument; without a key it would go on waiting.
  keyboard.press('a', 5'000'000);
  EXPECT_EQ(run({"?", "Z", "K", "Q"}), 0);
  const std::string o = out();
  EXPECT_EQ(countOf(o, kHelpFirst), 1u);
  EXPECT_THAT(o, HasSubstr("\a     \r\n"));
  EXPECT_THAT(o, HasSubstr("*Pause\nHit any key\n     \r\n"));
  // Only the commands that talk to the programmer raise RTS and wait first: none here.
  EXPECT_TRUE(peer.commandLines().empty());
}

TEST_F(CommandLoop, TheDosShellRunsWithThePortOpenAndIsNotReported) {
#ifdef _WIN32
  env.set("COMSPEC", "hostname.exe");  // a program that ends at once
#else
  env.set("COMSPEC", "/bin/true");
#endif
  EXPECT_EQ(run({"!", "T", "Q"}), 0);
  // The heading of T follows the shell's notice directly, which shows that nothing was reported in
  // between.
  EXPECT_THAT(out(),
              HasSubstr("SYSTEM ROM ver1.20\nType EXIT to return   Kavrin-7*Device select\n"));
  EXPECT_EQ(err(), "");
}

TEST_F(CommandLoop, APauseWithoutAnyKeyboardDoesNotHang) {
  // No key is scripted either, so the pause can end only because the controller knows there is no
  // keyboard.
  controller->keyboardPresent = false;
  EXPECT_EQ(run({"K", "Q"}), 0);
  EXPECT_THAT(out(), HasSubstr("*Pause\nHit any key\n     \r\n"));
}

}  // namespace
}  // namespace kvr7::test
