// One command line out, one answer back; long waits, ESC and the abort.
#include "link/exchange.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/link/scripted_peer.h"

namespace kvr7 {
namespace {

using linktest::LinkFixture;
using linktest::programName;

// Exercises the layer beneath the commands: cutting an answer into fields, one command with its
// short answer, the long wait that also watches the keyboard, and the abort by ESC. The split
// helper gives AnswerFields a writable copy and shows a missing field as "(none)". The link tests
// script the peer first, then send and wait, and check the time spent as well as the result, since
// the waiting limits are part of the behaviour.
std::vector<std::string> split(const char* answer, const std::vector<const char*>& delims) {
  std::vector<char> copy(answer, answer + std::strlen(answer) + 1);
  AnswerFields fields(copy.data());
  std::vector<std::string> out;
  for (const char* d : delims) {
    const char* f = fields.next(d);
    out.push_back(f != nullptr ? f : "(none)");
  }
  return out;
}

// Each call may name other delimiters. Delimiters in front of a field are skipped, so "::11"
// starts with 11 and the doubled comma after 00100 yields no empty field. An empty delimiter set
// takes the whole rest, commas included, and a call past the end gives a null pointer.
TEST(LinkAnswerFields, SplitLikeATokenizerWithoutEmptyFields) {
  EXPECT_EQ(split("00:1F,ABC,X256,00,0", {":\n", ",", ",", ",", ",", "\n", ","}),
            (std::vector<std::string>{"00", "1F", "ABC", "X256", "00", "0", "(none)"}));
  EXPECT_EQ(split("::11:00100,,1234,0A55", {":\n", ",", ",", "\n"}),
            (std::vector<std::string>{"11", "00100", "1234", "0A55"}));
  EXPECT_EQ(split("00:V1.02, rev A", {":\n", ""}),
            (std::vector<std::string>{"00", "V1.02, rev A"}));
  EXPECT_EQ(split("34", {":\n", ","}), (std::vector<std::string>{"34", "(none)"}));
  EXPECT_EQ(split("", {":\n"}), (std::vector<std::string>{"(none)"}));
  char answer[] = "12:x";
  EXPECT_EQ(answerStatus(answer), 0x12);
  char empty[] = "";
  // An empty answer reads as status 0, the same value as a real 00.
  EXPECT_EQ(answerStatus(empty), 0);
}

TEST_F(LinkFixture, ShortCommandSendsTheLineAndHandsBackStatusAndFields) {
  Link& l = open(Program::Kvr7);
  peer.reply("10:00123,5A\r\n", 30);
  char answer[kAnswerCapacity];
  // Preset to a value the answer does not contain, so a status that was not stored would be seen.
  ProgrammerStatus status = 0xEE;
  AnswerFields fields(answer);
  EXPECT_EQ(exchangeCommand(l, "BL0,FF\r\n", answer, kAnswerCapacity, &status, &fields), 0);
  EXPECT_EQ(peer.sent, "BL0,FF\r\n");
  EXPECT_EQ(status, 0x10);
  // The exchange has already taken the status, so the first field asked for here is the address
  // behind the colon.
  EXPECT_STREQ(fields.next(","), "00123");
  EXPECT_STREQ(fields.next("\n"), "5A");
}

TEST_F(LinkFixture, ShortCommandFailures) {
  struct Case {
    const char* name;
    bool cts;
    std::optional<std::string> reply;
    ResultCode result;
    std::string sent;
  };
  // The length limit lies between two rows: 20 characters before the line feed fail, while "00:"
  // with 16 digits, 19 in all, still passes. Without CTS nothing is recorded as sent.
  for (const Case& c :
       {Case{"not sent", false, "00\n", result::kSendFailed, ""},
        Case{"no answer", true, std::nullopt, result::kReceiveFailed, "CL\r\n"},
        Case{"answer too long", true, std::string(20, '0') + "\n", result::kReceiveFailed,
             "CL\r\n"},
        Case{"longest answer", true, "00:" + std::string(16, '0') + "\n", result::kOk, "CL\r\n"}}) {
    SCOPED_TRACE(c.name);
    peer.reset();
    Link& l = open(Program::Kvr7);
    peer.ctsRaised = c.cts;
    if (c.reply)
      peer.reply(*c.reply);
    else
      peer.silence();
    char answer[kAnswerCapacity];
    ProgrammerStatus status = 0;
    AnswerFields fields(answer);
    EXPECT_EQ(exchangeCommand(l, "CL\r\n", answer, kAnswerCapacity, &status, &fields), c.result);
    EXPECT_EQ(peer.sent, c.sent);
    // The next row expects a working line, and the rest of an over-long answer may still be
    // waiting.
    peer.ctsRaised = true;
    flushInput(l);
    closeSerialPort(l);
  }
}

// 40 seconds is longer than the waiting limits of both programs, 12287 ms for kvr7 and 32767 ms
// for kvr7c in the greeting tests. The long wait must therefore start over instead of failing, and
// end as soon as the answer is there.
TEST_F(LinkFixture, LongWaitOutlastsTheLimitForBothPrograms) {
  for (const Program p : {Program::Kvr7, Program::Kvr7c}) {
    SCOPED_TRACE(programName(p));
    Link& l = open(p);
    const std::uint64_t start = waited();
    peer.reply("00:7F3A\n", 40'000);
    ASSERT_EQ(sendText(l, "PG0,7FFF,0\r\n"), 1);
    char answer[kAnswerCapacity];
    EXPECT_EQ(awaitAnswer(l, answer, EscRule::AbortResult), 0);
    EXPECT_STREQ(answer, "00:7F3A");
    EXPECT_EQ(waited() - start, 40'000u);
    closeSerialPort(l);
  }
}

// Under AbortResult the answer to the ESC decides: 34 is a user break, another status is added to
// 0x3000, and silence is a receive failure. Under UserBreak the result is a user break in every
// case, even when nothing comes back.
TEST_F(LinkFixture, EscDuringALongWaitGoesOutAtOnceAndAbortsByRule) {
  struct Case {
    EscRule rule;
    std::optional<std::string> escReply;
    ResultCode result;
  };
  for (const Program p : {Program::Kvr7, Program::Kvr7c}) {
    for (const Case& c :
         {Case{EscRule::AbortResult, "34\r\n", result::kUserBreak},
          Case{EscRule::AbortResult, "00\n", 0x3000}, Case{EscRule::AbortResult, "05\n", 0x3005},
          Case{EscRule::AbortResult, std::nullopt, result::kReceiveFailed},
          Case{EscRule::UserBreak, "00\n", result::kUserBreak},
          Case{EscRule::UserBreak, std::nullopt, result::kUserBreak},
          Case{EscRule::UserBreak, "34\n", result::kUserBreak}}) {
      SCOPED_TRACE(std::string(programName(p)) + " " + c.escReply.value_or("(silent)"));
      peer.reset();
      Link& l = open(p);
      const std::uint64_t start = clock.nowUs();
      keys.press(27, start + 1'000'000);  // ESC one second into the operation
      peer.silence();                     // the operation itself never answers
      if (c.escReply)
        peer.reply(*c.escReply, 50);
      else
        peer.silence();
      ASSERT_EQ(sendText(l, "BF0,FFFF,0\r\n"), 1);
      char answer[kAnswerCapacity];
      EXPECT_EQ(awaitAnswer(l, answer, c.rule), c.result);
      // The ESC follows the command line directly, once, and without a line end.
      ASSERT_EQ(peer.sent, "BF0,FFFF,0\r\n\x1b");
      // The keyboard is looked at between the 1 ms steps (a keyboard without a descriptor every
      // 10 ms): the ESC goes out at once, not after the waiting limit runs out.
      EXPECT_GE(peer.sentAtUs.back() - start, 1'000'000u);
      EXPECT_LE(peer.sentAtUs.back() - start, 1'000'000u + kKeyLookUs + 2000u);
      flushInput(l);
      closeSerialPort(l);
    }
  }
}

TEST_F(LinkFixture, OtherKeysDuringALongWaitAreSwallowedAndDoNotBreakIt) {
  Link& l = open(Program::Kvr7);
  keys.press('a', 1'000'000);
  keys.pressExtended(0x3B, 1'000'000);
  // 20 seconds outlasts kvr7's limit of 12287 ms, so the wait has to pass through the key check
  // and carry on.
  peer.reply("00\n", 20'000);
  ASSERT_EQ(sendText(l, "CL\r\n"), 1);
  char answer[kAnswerCapacity];
  EXPECT_EQ(awaitAnswer(l, answer, EscRule::AbortResult), 0);
  EXPECT_EQ(keys.remaining(), 0u);
  EXPECT_EQ(peer.sent, "CL\r\n");
  // The keys were seen after the first full limit; 20 ms pause, then the answer at 20 s.
  EXPECT_EQ(waited(), 20'000u);
}

TEST_F(LinkFixture, PollEscapePausesAndFlushesOnOtherKeys) {
  Link& l = open(Program::Kvr7c);
  EXPECT_EQ(pollKey(l), 0);
  EXPECT_EQ(pollEscape(l), 0);
  // With no key waiting, neither call costs any time.
  EXPECT_EQ(waited(), 0u);
  keys.press('x');
  keys.press(27);
  EXPECT_EQ(pollEscape(l), 0);  // x, and the ESC behind it is flushed with it
  // The pause of 20 ms is taken for a key other than ESC.
  EXPECT_EQ(waited(), 20u);
  EXPECT_EQ(keys.remaining(), 0u);
  keys.press(27);
  EXPECT_EQ(pollEscape(l), 1);
  keys.press('q');
  EXPECT_EQ(pollKey(l), 'q');
}

TEST_F(LinkFixture, AbortWithoutAnswerTakesTheWaitingLimit) {
  Link& l = open(Program::Kvr7c);
  peer.silence();
  EXPECT_EQ(abortExchange(l), result::kReceiveFailed);
  EXPECT_EQ(peer.sent, "\x1b");
  // 32767 ms is kvr7c's full waiting limit: the abort waits for its answer just as a command does.
  EXPECT_EQ(waited(), 32767u);
}

}  // namespace
}  // namespace kvr7
