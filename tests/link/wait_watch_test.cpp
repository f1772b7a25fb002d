// What ends a wait for the programmer early: break signals, the wait limit of a long operation and
// a line that has failed for good.  All on the virtual clock with a scripted programmer.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>

#include "link/exchange.h"
#include "link/wait_watch.h"
#include "platform/base/environment.h"
#include "platform/terminal/signals.h"
#include "tests/link/scripted_peer.h"

namespace kvr7 {
namespace {

using linktest::LinkFixture;
using linktest::programName;
using linktest::ScriptedPeer;

// A keyboard on which nothing is typed, but which has a signal delivered once the clock has
// reached a given time (a keyboard without a descriptor is looked at every few milliseconds of
// a watched wait, so the signal arrives while the link waits).
class SignalAt final : public Keyboard {
 public:
  SignalAt(const Clock& clock, int sig, std::uint64_t atUs) : clock_(clock), sig_(sig), at_(atUs) {}
  bool keyWaiting() override {
    if (!fired_ && clock_.nowUs() >= at_) {
      fired_ = true;
      signals::recordForTest(sig_);
    }
    return false;
  }
  int takeKey() override { return -1; }

 private:
  const Clock& clock_;
  int sig_;
  std::uint64_t at_;
  bool fired_ = false;
};

// The scripted programmer behind a line that fails for good at a given time.
class FailingLine final : public Line {
 public:
  FailingLine(ScriptedPeer& peer, const Clock& clock, std::uint64_t failAtUs)
      : peer_(peer), clock_(clock), failAt_(failAtUs) {}
  void setBaud(std::uint32_t baud) override { peer_.setBaud(baud); }
  void setModemControl(bool dtr, bool rts) override { peer_.setModemControl(dtr, rts); }
  bool cts() override { return !failed() && peer_.cts(); }
  bool writeByte(std::uint8_t byte) override { return !failed() && peer_.writeByte(byte); }
  int readByte() override { return failed() ? -1 : peer_.readByte(); }
  bool failed() const override { return clock_.nowUs() >= failAt_; }
  std::string failure() const override { return failed() ? "peer: connection closed" : ""; }

 private:
  ScriptedPeer& peer_;
  const Clock& clock_;
  std::uint64_t failAt_;
};

struct WaitWatchFixture : LinkFixture {
  void SetUp() override { signals::resetForTest(); }
  void TearDown() override { signals::resetForTest(); }
};

TEST_F(WaitWatchFixture, BreakSignalsDuringALongOperationActAsEscByProgram) {
  struct Case {
    Program program;
    int sig;
    std::optional<std::string> escReply;
    ResultCode result;
    bool broken;  // ESC went out
  };
  for (const Case& c : {
           // kvr7c: Ctrl-C is ESC; the answer to it decides as for ESC.
           Case{Program::Kvr7c, SIGINT, "34\n", result::kUserBreak, true},
           // kvr7: SIGINT is not a break (the operation's answer comes and counts).
           Case{Program::Kvr7, SIGINT, std::nullopt, result::kOk, false},
           // SIGTERM and SIGHUP break off in both programs; the answer to the ESC is waited for
           // one second at most.
           Case{Program::Kvr7c, SIGTERM, std::nullopt, result::kReceiveFailed, true},
#ifndef _WIN32  // Windows has no SIGHUP
           Case{Program::Kvr7, SIGHUP, "34\n", result::kUserBreak, true},
#endif
       }) {
    SCOPED_TRACE(std::string(programName(c.program)) + " signal " + std::to_string(c.sig));
    signals::resetForTest();
    peer.reset();
    const std::uint64_t start = clock.nowUs();
    SignalAt keyboard(clock, c.sig, start + 2'000'000);
    pc.setKeyboard(keyboard);
    Link& l = open(c.program);
    l.watch.interruptIsEscape = c.program == Program::Kvr7c;
    if (c.broken) {
      peer.silence();  // the operation itself never answers
      if (c.escReply) {
        peer.reply(*c.escReply, 20);
      } else {
        peer.silence();
      }
    } else {
      peer.reply("00:7F3A\n", 5000);
    }
    ASSERT_EQ(sendText(l, "PG0,7FFF,0\r\n"), 1);
    char answer[kAnswerCapacity];
    EXPECT_EQ(awaitAnswer(l, answer, EscRule::AbortResult), c.result);
    if (c.broken) {
      ASSERT_EQ(peer.sent, "PG0,7FFF,0\r\n\x1b");
      const std::uint64_t escAfterUs = peer.sentAtUs.back() - start - 2'000'000;
      EXPECT_LE(escAfterUs, kKeyLookUs + 2000u);
      // A silent programmer is given a second after the signal, not a waiting limit.
      EXPECT_LE(clock.nowUs() - start, 2'000'000u + kEndingAnswerUs + 50'000u);
    } else {
      EXPECT_EQ(peer.sent, "PG0,7FFF,0\r\n");
    }
    flushInput(l);
    closeSerialPort(l);
    pc.setKeyboard(keys);
  }
}

// A keyboard that holds its keys back (kvr7 while its screen is too small to be shown) and on
// which ESC is typed at a given time: it asks for a look at once, and gives the ESC only to the
// look of a wait that breaks off.
class EscHeldBackAt final : public Keyboard {
 public:
  EscHeldBackAt(const Clock& clock, std::uint64_t atUs) : clock_(clock), at_(atUs) {}
  bool keyWaiting() override { return false; }
  int takeKey() override { return -1; }
  bool needsLook() const override { return !taken_ && clock_.nowUs() >= at_; }
  bool takeHeldEscape() override {
    if (taken_ || clock_.nowUs() < at_) return false;
    taken_ = true;
    return true;
  }

 private:
  const Clock& clock_;
  std::uint64_t at_;
  bool taken_ = false;
};

TEST_F(WaitWatchFixture, AnEscTheKeyboardHoldsBackStillBreaksOffAtOnce) {
  const std::uint64_t start = clock.nowUs();
  EscHeldBackAt keyboard(clock, start + 2'000'000);
  pc.setKeyboard(keyboard);
  Link& l = open(Program::Kvr7);
  l.watch.waitLimitUs = 60'000'000;
  peer.silence();
  peer.reply("34\n", 20);
  ASSERT_EQ(sendText(l, "PG0,7FFF,0\r\n"), 1);
  char answer[kAnswerCapacity];
  EXPECT_EQ(awaitAnswer(l, answer, EscRule::AbortResult), result::kUserBreak);
  ASSERT_EQ(peer.sent, "PG0,7FFF,0\r\n\x1b");
  EXPECT_LE(peer.sentAtUs.back() - start - 2'000'000, 2000u);
  closeSerialPort(l);
  pc.setKeyboard(keys);
}

TEST_F(WaitWatchFixture, ASignalTakenAsEscIsTakenOnce) {
  Link& l = open(Program::Kvr7c);
  l.watch.interruptIsEscape = true;
  signals::recordForTest(SIGINT);
  EXPECT_EQ(pollEscape(l), 1);
  EXPECT_EQ(pollEscape(l), 0);
  // An ending signal stays: the program is ending, every later look is a break.
  signals::recordForTest(SIGTERM);
  EXPECT_EQ(pollEscape(l), 1);
  EXPECT_EQ(pollEscape(l), 1);
}

TEST_F(WaitWatchFixture, TheWaitLimitBreaksOffALongOperationAsTheReceiveFailure) {
  for (const char* escReply : {"34\n", "00\n"}) {
    SCOPED_TRACE(escReply);
    peer.reset();
    Link& l = open(Program::Kvr7c);
    l.watch.waitLimitUs = 5'000'000;
    const std::uint64_t start = clock.nowUs();
    peer.silence();
    peer.reply(escReply, 20);
    ASSERT_EQ(sendText(l, "BL0,7FFF\r\n"), 1);
    char answer[kAnswerCapacity];
    EXPECT_EQ(awaitAnswer(l, answer, EscRule::AbortResult), result::kReceiveFailed);
    ASSERT_EQ(peer.sent, "BL0,7FFF\r\n\x1b");
    EXPECT_NEAR(static_cast<double>(peer.sentAtUs.back() - start), 5'000'000.0, 2000.0);
    EXPECT_TRUE(l.watch.limitReached);
    l.watch.limitReached = false;
    flushInput(l);
    closeSerialPort(l);
  }
  // Without a limit an answer after 40 s still counts.
  peer.reset();
  Link& l = open(Program::Kvr7c);
  peer.reply("00\n", 40'000);
  ASSERT_EQ(sendText(l, "CL\r\n"), 1);
  char answer[kAnswerCapacity];
  EXPECT_EQ(awaitAnswer(l, answer, EscRule::AbortResult), result::kOk);
  EXPECT_FALSE(l.watch.limitReached);
}

TEST_F(WaitWatchFixture, ALineThatFailsForGoodEndsEveryWaitAtOnce) {
  for (const bool longOperation : {true, false}) {
    SCOPED_TRACE(longOperation ? "long operation" : "short command");
    peer.reset();
    const std::uint64_t start = clock.nowUs();
    FailingLine line(peer, clock, start + 3'000'000);
    pc.wireCom(1, &line);
    link = std::make_unique<Link>(pc, kKvr7cProfile);
    Link& l = *link;
    openSerialPort(l, 1, 9600);
    peer.silence();
    char answer[kAnswerCapacity];
    if (longOperation) {
      ASSERT_EQ(sendText(l, "PG0,7FFF,0\r\n"), 1);
      EXPECT_EQ(awaitAnswer(l, answer, EscRule::AbortResult), result::kReceiveFailed);
    } else {
      EXPECT_EQ(exchangeCommand(l, "ON\r\n", answer, kAnswerCapacity, nullptr, nullptr),
                result::kReceiveFailed);
    }
    EXPECT_LE(clock.nowUs() - start, 3'000'000u + 2000u);
    // A dead line is no place for an ESC.
    EXPECT_EQ(peer.sent.find('\x1b'), std::string::npos);
    closeSerialPort(l);
    pc.wireCom(1, nullptr);
  }
}

TEST(WaitLimit, FromTheEnvironmentWithItsDefaults) {
  struct Case {
    const char* value;  // nullptr: unset
    bool keyboard;
    std::uint64_t seconds;
    bool problem;
  };
  for (const Case& c : {Case{nullptr, true, 0, false}, Case{nullptr, false, 1800, false},
                        Case{"", false, 1800, false}, Case{"0", false, 0, false},
                        Case{"90", true, 90, false}, Case{"12s", false, 1800, true},
                        Case{"-5", true, 0, true}, Case{"99999999999999", false, 1800, true}}) {
    SCOPED_TRACE(std::string(c.value != nullptr ? c.value : "(unset)") +
                 (c.keyboard ? " keyboard" : " none"));
    FakeEnvironment env;
    if (c.value != nullptr) env.set("KVR7_WAIT_LIMIT", c.value);
    std::optional<std::string> problem;
    EXPECT_EQ(waitLimitSeconds(env, c.keyboard, &problem), c.seconds);
    EXPECT_EQ(problem.has_value(), c.problem);
  }
  EXPECT_EQ(waitLimitNotice("kvr7c", 1'800'000'000u),
            "kvr7c: no answer from the programmer within KVR7_WAIT_LIMIT=1800 s; the operation was "
            "broken off");
}

}  // namespace
}  // namespace kvr7
