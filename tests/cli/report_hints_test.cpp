// The English lines after the reports of kvr7c, and the table of messages they come from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/messages.h"
#include "cli/report_hints.h"
#include "cli_fixture.h"
#include "messages/message_table.h"
#include "platform/base/text.h"

namespace kvr7::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks the English lines that follow the Japanese reports on standard error, when they appear,
// and the message table that supplies them. The first tests run kvr7c with chosen environment
// variables and compare the complete error text, where a report in code page 932 comes first and
// its plain ASCII hint after it. The table tests need no run: they turn result codes into
// messages, look each one up with findMessageHelp, and compare the table row by row with the
// README. A new or reworded message therefore has to be changed in the table and the README
// together.
std::string cp(const std::string& utf8) {
  return sjis(utf8);
}

// An environment and whether the hint is expected in it. The label also becomes part of the test's
// name, so labels must stay distinct after their punctuation is replaced.
struct HintCase {
  const char* label;
  std::vector<std::string> env;  // on top of the fixture's
  bool hinted;
};

// CliFixture is already a GoogleTest fixture, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ReportHints : public CliFixture, public ::testing::WithParamInterface<HintCase> {};

TEST_P(ReportHints, FollowTheJapaneseReportUnlessSwitchedOffOrJapanese) {
  const HintCase& tc = GetParam();
  // Cleared before the case's own variables are applied; the other way round, the cases that force
  // the hints on or off would lose their setting.
  env.set("KVR7_HINTS", "");
  // Splits at the first "=": "KVR7_HINTS=0" sets KVR7_HINTS to "0".
  for (const std::string& e : tc.env) env.set(e.substr(0, e.find('=')), e.substr(e.find('=') + 1));
  // The load has no offset, so the line to answer is "LH0". Status 31 in place of the ready answer
  // "01" refuses the load before any record is sent.
  peer.answer("LH0", "31\r\n");  // the load refused with a status of the programmer's own
  writeFile("DATA.HEX", ":00000001FF\n");
  EXPECT_EQ(run({"LHDATA.HEX", "Q"}), 1);
  const std::string report = cp("ERROR: return of Z9100 is 31\n");
  const std::string hint =
      "kvr7c: the programmer could not decode the records of the file; is the file of the kind "
      "chosen: LH Intel HEX, LS S records, LB binary?\n";
  EXPECT_EQ(err(), tc.hinted ? report + hint : report);
}

// The cases fix the order of precedence: KVR7_HINTS beats the locale, and both LC_ALL and
// LC_MESSAGES beat LANG. A Japanese locale for messages turns the hints off.
INSTANTIATE_TEST_SUITE_P(
    Switch, ReportHints,
    ::testing::Values(HintCase{"no locale", {}, true}, HintCase{"C", {"LANG=C"}, true},
                      HintCase{"Japanese", {"LANG=ja_JP.UTF-8"}, false},
                      HintCase{"Japanese messages only", {"LANG=C", "LC_MESSAGES=ja_JP"}, false},
                      HintCase{"LC_ALL wins", {"LANG=ja_JP.UTF-8", "LC_ALL=en_US.UTF-8"}, true},
                      HintCase{"forced off", {"LANG=en_GB.UTF-8", "KVR7_HINTS=0"}, false},
                      HintCase{"forced on", {"LANG=ja_JP.UTF-8", "KVR7_HINTS=1"}, true}),
    [](const ::testing::TestParamInfo<HintCase>& param) {
      // GoogleTest accepts only letters, digits and underscores here, so "no locale" becomes
      // "no_locale". The cast is needed because isalnum is undefined for negative char values.
      std::string name = param.param.label;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(CliFixture, ASilentProgrammerIsNamedWithItsPortOnlyWhenHintsAreOn) {
  // An empty answer to the greeting makes the programmer silent from the start, so the run fails
  // before it reads a command.
  peer.answer("ON", "");
  // Stands in for the real description and spells out the flags it is given; "silent at start" in
  // the expected text thus proves that sending worked and that the failure came at the start.
  controller->describeSilentPort = [](const SilentPort& port) {
    return std::string(port.sendFailed ? "sent" : "silent") + (port.atStart ? " at start" : "");
  };
  env.set("KVR7_HINTS", "1");
  EXPECT_EQ(run({}, "Q\n"), 1);
  EXPECT_EQ(err(), cp("ERROR: 通信エラ－：ケ－ブル、電源を確認してください\n") +
                       "silent at start; check the cable and the power, the port (KVR7_COM1, "
                       "KVR7_COM2, -P) and the speed (-S)\n");
}

TEST_F(CliFixture, OptionErrorsAndDosWordsGetTheirEnglishLine) {
  env.set("KVR7_HINTS", "1");
  EXPECT_EQ(run({"-S1200"}), 1);
  EXPECT_EQ(err(), cp("ERROR: ボ－レトのセットに失敗しました\n") +
                       "kvr7c: the speed given with -S is not 4800, 9600, 19200 or 38400; give "
                       "one of 4800, 9600, 19200, 38400\n");
  errStream.clear();
  controller->response = {};
  // The hint belongs to the DOS words that were printed and not to the file error they replaced.
  EXPECT_EQ(run({"LHA:\\DATA.HEX", "Q"}), 1);
  EXPECT_THAT(err(), HasSubstr(cp("FERROR: ドライブの準備ができていません\n") +
                               "kvr7c: the drive is not ready; use a drive mapped in "
                               "KVR7_DRIVES\n"));
}

// A save refused because its name is another user's link in a sticky directory: the file error,
// then the line that names the link, with the hints off as well; the file it led to is kept.
TEST_F(CliFixture, ALinkThatIsNotFollowedIsNamedAfterTheFileError) {
#ifdef _WIN32
  GTEST_SKIP() << "links of other users in sticky directories are POSIX only";
#else
  // Only root can give the link to another user, which is the condition under test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a link of another user";
  // The mode is set in a separate step because the umask would trim the one used at creation; the
  // link rule needs both the sticky bit and write permission for everyone.
  std::filesystem::create_directory(dir / "TMP");
  ::chmod((dir / "TMP").c_str(), 01777);
  writeFile("KEEP.HEX", "keep");
  const std::string planted = (dir / "TMP" / "IMG.HEX").string();
  ASSERT_EQ(::symlink((dir / "KEEP.HEX").c_str(), planted.c_str()), 0);
  // lchown changes the link itself, where chown would follow it and change KEEP.HEX. Uid 65534 is
  // neither the user running the test nor the owner of the directory, both 0, so no exception
  // allows the link.
  ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
  // The line naming the link must appear even so, as it is part of the error and not a hint.
  env.set("KVR7_HINTS", "0");
  EXPECT_EQ(run({"SHTMP\\IMG.HEX,0,F"}), 1);
  EXPECT_EQ(err(), cp("ERROR: ファイルが見つかりません\n") + "kvr7c: " + planted +
                       ": not followed: a symbolic link of another user (uid 65534) in the sticky "
                       "directory " +
                       (dir / "TMP").string() +
                       " that everyone may write to (only links of your own or of the "
                       "directory's owner, uid 0, are followed there)\n");
  EXPECT_EQ(readFile("KEEP.HEX"), "keep");
#endif
}

TEST_F(CliFixture, AGoodRunGetsNoEnglishLine) {
  env.set("KVR7_HINTS", "1");
  EXPECT_EQ(run({"B", "C", "Q"}), 0);
  EXPECT_EQ(err(), "");
}

// Every report kvr7c can give has its English words in the table.
TEST(MessageTable, KnowsEveryReportOfKvr7c) {
  // The 0x3000 entries carry a programmer status in the low byte; some have a row of their own and
  // others share the general one.
  std::vector<ResultCode> results = {0x1000, 0x2000, 0x3000, 0x3013, 0x3022, 0x3031, 0x3040,
                                     0x3041, 0x30FF, 0x4000, 0x5000, 0x5100, 0x5200, 0x7000,
                                     0x8000, 0xA000, 0xB000, 0xC000, 0x6000, 0xF000};
  for (const int status : {0x10, 0x11, 0x12, 0x13, 0x16, 0x21, 0x30, 0x34, 0x33, 0x99}) {
    results.push_back(static_cast<ResultCode>(status));
  }
  const CriticalErrorState none;
  for (const ResultCode r : results) {
    const std::string shown = reportedMessage(none, r);
    // An empty message would make the lookup meaningless, so the test stops here with the code
    // that gave it.
    ASSERT_FALSE(shown.empty()) << std::hex << r;
    EXPECT_NE(findMessageHelp("kvr7c", shown), nullptr) << std::hex << r << " " << shown;
  }
  EXPECT_EQ(reportedMessage(none, result::kOk), "");
  EXPECT_EQ(reportedMessage(none, result::kReported), "");
  for (int code = 0; code < 16; ++code) {
    CriticalErrorState critical;
    onCriticalError(critical, code);
    // The result passed is a file error each time, yet the stored critical text is what must come
    // back and be found.
    const std::string shown = reportedMessage(critical, result::kFileError);
    EXPECT_NE(findMessageHelp("kvr7c", shown), nullptr) << code << " " << shown;
  }
  // A status with a row of its own wins over the row for any status.
  EXPECT_EQ(findMessageHelp("kvr7c", "return of Z9100 is 31")->text, "return of Z9100 is 31");
  // 7E has no row of its own and falls to the XX row, which stands for two digits; the single 7
  // below matches nothing.
  EXPECT_EQ(findMessageHelp("kvr7c", "return of Z9100 is 7E")->text, "return of Z9100 is XX");
  EXPECT_EQ(findMessageHelp("kvr7c", "return of Z9100 is 7"), nullptr);
}

// Accepts 20H to 7EH, so a tab or newline inside a cell fails too. Empty text passes, which is why
// the caller tests for that separately.
bool isPlainAscii(std::string_view text) {
  for (const char ch : text) {
    if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) {
      return false;
    }
  }
  return true;
}

// The README's table of messages is the table: every row, in order, and nothing else.
TEST(MessageTable, IsTheReadmesTableAndReadsInEnglish) {
  std::string expected;
  for (const MessageHelp& row : messageHelp()) {
    EXPECT_TRUE(row.program == "kvr7c" || row.program == "kvr7" || row.program == "both")
        << row.text;
    for (const std::string_view english : {row.meaning, row.causes, row.action}) {
      EXPECT_FALSE(english.empty()) << row.text;
      EXPECT_TRUE(isPlainAscii(english)) << row.text << ": " << english;
      // A bar inside a cell would split the README's row into extra columns.
      EXPECT_EQ(english.find('|'), std::string_view::npos) << row.text;
    }
    expected += "| " + std::string(row.program) + " | `" + std::string(row.text) + "` | " +
                std::string(row.meaning) + " | " + std::string(row.causes) + " | " +
                std::string(row.action) + " |\n";
  }
  // If the README cannot be opened, no line is read and the comparison below fails with the full
  // expected table as its message.
  std::ifstream in(std::string(KVR7_SOURCE_DIR) + "/README.md");
  std::string line, found;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (line.rfind("| program | message |", 0) == 0) {
      inTable = true;
      std::getline(in, line);  // the rule under the head
      continue;
    }
    // The first line that is no row ends the table; this has to come before the collecting step,
    // or the text after the table would be added to it.
    if (inTable && line.rfind("| ", 0) != 0) break;
    if (inTable) found += line + "\n";
  }
  EXPECT_EQ(found, expected) << "the README's table of messages should read:\n" << expected;
}

}  // namespace
}  // namespace kvr7::test
