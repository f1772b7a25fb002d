// LH, LS, LB and SH, SS, SB: arguments, questions, files and the lines sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "cli_fixture.h"

namespace kvr7::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Drives the load and save commands of kvr7c through a scripted programmer and checks the screen
// text, the lines sent and the files left on disk. The fixture's hook answers by the first
// characters of a line, so a test needs only files, a command list or typed input, and its
// expectations. The hex record used throughout carries four bytes, 41 to 44, which are the "ABCD"
// of the binary saves; its final F2 brings the byte sum 10EH to a multiple of 100H. Load files end
// their lines in LF, while saved text is expected with the CR LF that the programmer sends.
const std::string kHexFile = ":0400000041424344F2\n:00000001FF\n";
const std::string kSavedHex = ":0400000041424344F2\r\n:00000001FF\r\n";

// A programmer that takes loads (ready, then the final answer after the end record or the last
// byte) and sends two records for a text save and four bytes for a binary one.
struct FileCommands : CliFixture {
  // The hook captures this to reach peer, so it may be called only while the fixture lives.
  FileCommands() {
    peer.hook = [this](const std::string& line) -> std::optional<std::string> {
      const std::string mnemonic = line.substr(0, 2);
      if (mnemonic == "LH" || mnemonic == "LS") return "01\r\n";
      if (mnemonic == "LB") {
        unsigned long length = 0, offset = 0;
        // The length is read as decimal and the offset as hexadecimal. For "LB4,2" the peer then
        // takes four raw bytes before it gives the final "00"; without this count the file's bytes
        // could not be told from command lines.
        std::sscanf(line.c_str(), "LB%lu,%lX", &length, &offset);
        peer.rawRemaining = length;
        peer.rawReply = "00\r\n";
        return "01\r\n";
      }
      // The end records must be tested before the data records: ":00000001FF" also begins with ":"
      // and would otherwise get the empty reply, leaving the load without its final answer.
      if (line == ":00000001FF" || line == "S9030000FC") return "00\r\n";
      if (line.rfind(":", 0) == 0 || line.rfind("S1", 0) == 0) return "";
      if (mnemonic == "SH") return kSavedHex;
      if (mnemonic == "SS") return "S107000041424344EE\r\nS9030000FC\r\n";
      if (mnemonic == "SB") return "ABCD";
      // Anything else, such as the greeting or the US queries of T, is left to the peer's own
      // answers.
      return std::nullopt;
    };
  }
};

TEST_F(FileCommands, LoadShowsConfirmsAndStreams) {
  writeFile("data.hex", kHexFile);
  // The first argument of run holds commands from the command line, the second the lines typed at
  // the prompt. Here "y" answers the parameter question, and the offset 100 is hexadecimal, shown
  // as 00000100H and sent as "LH100".
  EXPECT_EQ(run({}, "LH data.hex,100\ny\nQ\n"), 0);
  EXPECT_THAT(out(), HasSubstr("*Load Intel HEX file\n  file name = DATA.HEX\n"
                               "  offset    = 00000100H\n  Set parameter OK? (Y/N)-->"));
  EXPECT_EQ(peer.commandLines(),
            (std::vector<std::string>{"LH100", ":0400000041424344F2", ":00000001FF"}));
  EXPECT_EQ(err(), "");
  EXPECT_EQ(dos->openFileCount(), 0);
}

TEST_F(FileCommands, BinaryLoadSendsLengthOffsetAndBytes) {
  writeFile("IMAGE.BIN", "WXYZ");
  // No answer is supplied, since a command from the command line asks nothing. The 4 in "LB4,2" is
  // the size of the file, the 2 the offset given.
  EXPECT_EQ(run({"LBIMAGE.BIN,2", "Q"}), 0);
  EXPECT_EQ(peer.commandLines(), std::vector<std::string>{"LB4,2"});
  EXPECT_EQ(peer.rawBytes, "WXYZ");
}

TEST_F(FileCommands, DecliningLoadsNeverRunsOutOfFiles) {
  writeFile("DATA.HEX", kHexFile);
  std::string answers;
  // Each round opens the file and then declines, so a handle kept on that path would add up over
  // 2000 rounds and show as an error or in the open file count.
  for (int i = 0; i < 2000; ++i) answers += "LH DATA.HEX\nn\n";
  EXPECT_EQ(run({}, answers + "Q\n"), 0);
  EXPECT_TRUE(peer.onlyGreetings());
  EXPECT_EQ(dos->openFileCount(), 0);
  EXPECT_EQ(err(), "");
}

// One bad command with the error it must give. The titled flag tells errors found after the
// command was recognised from unknown commands such as LX, which fail before a title is printed.
struct ArgumentCase {
  std::string command;
  std::string error;  // UTF-8
  bool titled;        // the title was printed
};

TEST_F(FileCommands, ArgumentErrors) {
  writeFile("DATA.HEX", kHexFile);
  // What an over-long name cut to its slot would name.
  writeFile(std::string(79, 'N'), kHexFile);
  // The same slip can give different errors: an empty name is a missing file for LH but a
  // parameter error for SH, and a lone start address is an address error, not a wrong count. The
  // last two names, 90 and 80 characters long, would hit the existing file of 79 N's if they were
  // cut, so their error proves that they are refused whole.
  const ArgumentCase cases[] = {
      {"LH", "ERROR: パラメ－タの数が違います\n", true},
      {"LH,", "ERROR: ファイルが見つかりません\n", true},
      {"LHMISSING.HEX", "ERROR: ファイルが見つかりません\n", true},
      {"LHDATA.HEX,XYZ", "ERROR: パラメ－タエラ－\n", true},
      {"LHDATA.HEX,123456789", "ERROR: パラメ－タエラ－\n", true},
      {"LHDATA.HEX,1,2", "ERROR: パラメ－タの数が違います\n", true},
      {"LXDATA", "ERROR: コマンドエラ－\n", false},
      {"SXDATA,0,1", "ERROR: コマンドエラ－\n", false},
      {"SBOUT.BIN,0,7FFF,10", "ERROR: パラメ－タの数が違います\n", true},
      {"SHOUT.HEX", "ERROR: パラメ－タの数が違います\n", true},
      {"SHOUT.HEX,100", "ERROR: アドレスの指定が誤り\n\n", true},
      {"SHOUT.HEX,200,100", "ERROR: アドレスの指定が誤り\n\n", true},
      {"SH,0,FF", "ERROR: パラメ－タエラ－\n", true},
      {"SHOUT.HEX,XYZ,FF", "ERROR: パラメ－タエラ－\n", true},
      {"SHOUT.HEX,0,FFFFFF", "ERROR: パラメ－タエラ－\n", true},
      {"SHOUT.HEX,0,FF,XYZ", "ERROR: パラメ－タエラ－\n", true},
      {"SH" + std::string(90, 'N') + ",0,FF", "ERROR: ファイルが見つかりません\n", true},
      {"LH" + std::string(79, 'N') + "X", "ERROR: ファイルが見つかりません\n", true},
  };
  for (const ArgumentCase& tc : cases) {
    // The streams are shared by all the cases, so the text of the previous one must go before the
    // next is compared.
    errStream.clear();
    outStream.clear();
    EXPECT_EQ(runKvr7c(*controller, {tc.command, "Q"}), 1) << tc.command;
    EXPECT_EQ(err(), cp(tc.error)) << tc.command;
    EXPECT_EQ(out().find("*Load") != std::string::npos || out().find("*Save") != std::string::npos,
              tc.titled)
        << tc.command;
  }
  EXPECT_TRUE(peer.onlyGreetings());
  EXPECT_FALSE(std::filesystem::exists(dir / "OUT.HEX"));
  // Only the two files written above may be left, so a refused save has created nothing under any
  // name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

TEST_F(FileCommands, SavesWriteWhatTheProgrammerSends) {
  // An empty start address means 0 and a missing offset is sent as 0, so "SHOUT.HEX,,FF" becomes
  // "SH0,FF,0". SB has no offset field. Its end address is inclusive: 0 to 3 saves four bytes.
  EXPECT_EQ(run({"SHOUT.HEX,,FF", "SSOUT.S,0,7FFF,10", "SBOUT.BIN,0,3", "Q"}), 0);
  EXPECT_EQ(peer.commandLines(), (std::vector<std::string>{"SH0,FF,0", "SS0,7FFF,10", "SB0,3"}));
  EXPECT_EQ(readFile("OUT.HEX"), kSavedHex);
  EXPECT_EQ(readFile("OUT.S"), "S107000041424344EE\r\nS9030000FC\r\n");
  EXPECT_EQ(readFile("OUT.BIN"), "ABCD");
  EXPECT_THAT(out(), HasSubstr("*Save Intel HEX file\n  file name     = OUT.HEX\n"
                               "  start address = 00000H\n  end address   = 000FFH\n"
                               "  offset        = 00000000H\n"));
  EXPECT_THAT(out(), HasSubstr("*Save Binary file\n  file name     = OUT.BIN\n"
                               "  start address = 00000H\n  end address   = 00003H\n"
                               "OK: Save = 4 byte\n"));
  // The texts overwritten in place go to the console, the lines that stay to standard output.
  EXPECT_EQ(con(),
            "WAIT\rSave =          1 line\rSave =          2 line\rSave =          1 line\r"
            "Save =          2 line\rSave = 4 byte\r");
  EXPECT_EQ(err(), "");
}

// A name of 79 characters, the longest a field holds, is used as it stands for loads and saves.
TEST_F(FileCommands, NamesOfTheLongestLengthLoadAndSave) {
  const std::string loaded = std::string(75, 'L') + ".HEX";
  const std::string saved = std::string(75, 'S') + ".BIN";
  // Checks the test's own arithmetic, 75 + 4 = 79, so that a changed slot length stops the test
  // here and does not quietly miss the limit.
  ASSERT_EQ(loaded.size(), ArgumentFields::kSlotLength);
  writeFile(loaded, kHexFile);
  EXPECT_EQ(run({"LH" + loaded, "SB" + saved + ",0,3", "Q"}), 0);
  EXPECT_EQ(err(), "");
  EXPECT_THAT(out(), HasSubstr("  file name = " + loaded + "\n"));
  EXPECT_THAT(out(), HasSubstr("  file name     = " + saved + "\n"));
  EXPECT_EQ(peer.commandLines(),
            (std::vector<std::string>{"LH0", ":0400000041424344F2", ":00000001FF", "SB0,3"}));
  EXPECT_EQ(readFile(saved), "ABCD");
}

TEST_F(FileCommands, OverwriteIsAskedOnlyAtThePrompt) {
  writeFile("OLD.HEX", "old");
  // The overwrite question comes before the parameter question. The first save stops at it with
  // "n"; the second passes it with "y" and is declined at the next one, so the old file must
  // survive a "y" to overwriting as long as the save itself is not confirmed.
  EXPECT_EQ(run({}, "SH old.hex,0,FF\nn\nSH OLD.HEX,0,FF\ny\nn\nQ\n"), 0);
  EXPECT_THAT(out(), HasSubstr("  Over write [old.hex] ? (Y/N)-->     \r\n"));
  EXPECT_EQ(readFile("OLD.HEX"), "old");
  EXPECT_TRUE(peer.onlyGreetings());

  outStream.clear();
  controller->response = {};
  // Given as an argument, the same save replaces the old file without a question.
  EXPECT_EQ(runKvr7c(*controller, {"SHOLD.HEX,0,FF", "Q"}), 0);
  EXPECT_THAT(out(), Not(HasSubstr("Over write")));
  EXPECT_EQ(readFile("OLD.HEX"), kSavedHex);
}

TEST_F(FileCommands, DriveNotReadyIsReportedInTheDosWords) {
  // Errors at the prompt do not end the run, so T still executes and the exit status is 0; from
  // the command line a failing command gives 1.
  EXPECT_EQ(run({}, "LH A:\\DATA.HEX\nSH A:\\OUT.HEX,0,FF\nT\nQ\n"), 0);
  EXPECT_EQ(err(), cp("FERROR: ドライブの準備ができていません\n"
                      "FERROR: ドライブの準備ができていません\n"));
  // The next report is the ordinary one again.
  EXPECT_THAT(out(), HasSubstr("OK: code = 27"));
  // Only T's status queries reached the programmer: no transfer was started.
  EXPECT_EQ(peer.commandLines(), (std::vector<std::string>{"US0", "US1", "US2"}));
}

TEST_F(FileCommands, AFailedWriteIsNeverReportedAsSaved) {
  // The fault strikes on writing, so the save gets past opening its file and has to notice the
  // failure while the records are being stored.
  dos->injectFault(dir.string(), critical::kWriteFault, FaultOn::Write);
  EXPECT_EQ(run({"SHOUT.HEX,0,FF", "Q"}), 1);
  EXPECT_EQ(err(), cp("FERROR: ディスクに書き込めません\n"));
  EXPECT_THAT(out(), Not(HasSubstr("OK:")));
}

}  // namespace
}  // namespace kvr7::test
