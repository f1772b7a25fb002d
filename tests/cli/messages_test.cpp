// The report of a command's result and the critical-error handler.
#include <gtest/gtest.h>

#include "cli/messages.h"
#include "platform/base/text.h"

namespace kvr7 {
namespace {

// Feeds result codes to reportResult and compares what reaches standard output and standard error,
// then does the same for the critical-error handler. Each ReportCase pairs a code with both
// expected texts, written in UTF-8 and converted to code page 932 before the comparison. A
// critical error works through shared state: onCriticalError stores a text and raises a flag, and
// the next reportResult prints that text in place of its own and uses it up.
struct ReportCase {
  ResultCode result;
  // Non-zero makes the data print as four digits, zero as two; the address has five digits either
  // way.
  std::uint16_t wordDevice;
  std::string out;  // UTF-8
  std::string err;  // UTF-8
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a failing parameter,
// which would otherwise appear as raw bytes.
void PrintTo(const ReportCase& tc, std::ostream* os) {
  *os << "result " << std::hex << std::showbase << tc.result
      << (tc.wordDevice ? ", word-wide" : "");
}

class ReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTest, PrintsTheWordsOfTheResult) {
  const ReportCase& tc = GetParam();
  CapturedOutputStream out, err, con;
  Console console{out, err, con};
  ControllerState state;
  state.wordDevice = tc.wordDevice;
  state.errorAddress = 0x1234;
  // The buffer datum is the RAM column and the device datum the ROM column. 0x0A55 has a leading
  // zero, so the word cases also prove the padding to "0A55H".
  state.bufferDatum = tc.wordDevice ? 0x1234 : 0xA5;
  state.deviceDatum = tc.wordDevice ? 0x0A55 : 0xFF;
  CriticalErrorState critical;
  reportResult(console, state, critical, tc.result);
  EXPECT_EQ(out.text(), sjis(tc.out)) << std::hex << tc.result;
  EXPECT_EQ(err.text(), sjis(tc.err)) << std::hex << tc.result;
  // Reports belong to the two standard streams; the console stream must stay untouched.
  EXPECT_TRUE(con.text().empty());
}

// Five blanks and a carriage return, which clear the start of the row from progress text such as
// "WAIT" before the report is written over it.
const std::string kWipe = "     \r";

// Codes below 0x1000 put their whole report on standard output. From 0x1000 up the words go to
// standard error and standard output gets just the wipe and a newline. In the 0x3000 group the low
// byte is the status: 0x3042 prints "return of Z9100 is 42".
INSTANTIATE_TEST_SUITE_P(
    Results, ReportTest,
    ::testing::Values(
        ReportCase{0x0000, 0, kWipe + "OK\n\n", ""}, ReportCase{0x00FD, 0, kWipe + "\n", ""},
        ReportCase{0x0010, 0,
                   kWipe + "WARNING: blank error address - data\n" + std::string(21, ' ') +
                       " 01234H -  FFH\n\n",
                   ""},
        ReportCase{0x0010, 1,
                   kWipe + "WARNING: blank error address - data\n" + std::string(21, ' ') +
                       " 01234H - 0A55H\n\n",
                   ""},
        ReportCase{0x0012, 0,
                   kWipe + "WARNING: verify error  address : RAM - ROM\n" + std::string(22, ' ') +
                       "  01234H : A5H - FFH\n\n",
                   ""},
        ReportCase{0x0011, 1,
                   kWipe + "WARNING: write error   address :  RAM  -  ROM\n" +
                       std::string(22, ' ') + "  01234H : 1234H - 0A55H\n\n",
                   ""},
        ReportCase{0x0013, 0, kWipe + "WARNING: No access Buffer RAM\n\n", ""},
        ReportCase{0x0016, 0, kWipe + "WARNING: erase error\n\n", ""},
        ReportCase{0x0021, 0, kWipe + "WARNING: This code is not\n\n", ""},
        ReportCase{0x0030, 0, kWipe + "WARNING: check sum error\n\n", ""},
        ReportCase{0x0034, 0, kWipe + "WARNING: user break\n\n", ""},
        ReportCase{0x0033, 0, kWipe + "WARNING: \x1b[21mERROR: 対応するｺ-ﾄﾞがない２\n\x1b[m\n", ""},
        ReportCase{0x1000, 0, kWipe + "\n",
                   "ERROR: 通信エラ－：ケ－ブル、電源を確認してください\n"},
        ReportCase{0x2000, 0, kWipe + "\n",
                   "ERROR: 通信エラ－：ケ－ブル、電源を確認してください\n"},
        ReportCase{0x3042, 0, kWipe + "\n", "ERROR: return of Z9100 is 42\n"},
        ReportCase{0x4000, 0, kWipe + "\n", "ERROR: デバイスセレクトされていません\n"},
        ReportCase{0x5000, 0, kWipe + "\n", "ERROR: パラメ－タエラ－\n"},
        ReportCase{0x5100, 0, kWipe + "\n", "ERROR: アドレスの指定が誤り\n\n"},
        ReportCase{0x5200, 0, kWipe + "\n", "ERROR: パラメ－タの数が違います\n"},
        ReportCase{0x7000, 0, kWipe + "\n", "ERROR: コマンドエラ－\n"},
        ReportCase{0x8000, 0, kWipe + "\n", "ERROR: ファイルが見つかりません\n"},
        ReportCase{0xA000, 0, kWipe + "\n", "ERROR: 対応するｺ-ﾄﾞがない\n"},
        ReportCase{0xB000, 0, kWipe + "\n", "ERROR: ディスクがいっぱいです\n"},
        ReportCase{0xC000, 0, kWipe + "\n", "ERROR: ＥＰＲＯＭはデ－タ消去できません\n"}));

TEST(CriticalError, ReplacesTheNextReportOnceAndFailsTheCall) {
  CapturedOutputStream out, err, con;
  Console console{out, err, con};
  ControllerState state;
  CriticalErrorState critical;
  // The handler looks only at the low four bits of the code.
  EXPECT_EQ(onCriticalError(critical, 0x10 | critical::kDriveNotReady), CriticalAnswer::Fail);
  reportResult(console, state, critical, result::kFileError);
  EXPECT_EQ(err.text(), sjis("FERROR: ドライブの準備ができていません\n"));
  // The critical text replaces the whole report, so not even the wipe is written.
  EXPECT_EQ(out.text(), "");
  // Only the error stream is cleared; the wipe checked at the end can therefore come only from the
  // second report, as the first wrote nothing there.
  err.clear();
  reportResult(console, state, critical, result::kFileError);
  EXPECT_EQ(err.text(), sjis("ERROR: ファイルが見つかりません\n"));
  EXPECT_EQ(out.text(), "     \r\n");
}

TEST(CriticalError, EveryCodeHasItsTextWithinTheBuffer) {
  // The handler keeps four bits of the code, so 0 to 15 covers every value it can tell apart. Each
  // round starts with a fresh state, so a flag left by the previous code cannot pass for this
  // one's.
  for (int code = 0; code < 16; ++code) {
    CriticalErrorState critical;
    onCriticalError(critical, code);
    EXPECT_TRUE(critical.flag);
    EXPECT_EQ(critical.text,
              messageText(CriticalErrorTexts[static_cast<std::size_t>(code)]) + "\n");
    // Strictly less, so at least one place of the capacity stays free after the text and its
    // newline.
    EXPECT_LT(critical.text.size(), CriticalErrorState::kTextCapacity) << code;
  }
}

}  // namespace
}  // namespace kvr7
