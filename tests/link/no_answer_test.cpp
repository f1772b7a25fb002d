// What a receive failure is told by: silence, bytes that were no answer, or an ending signal.
#include "link/no_answer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "link/command_set.h"
#include "link/exchange.h"
#include "platform/terminal/signals.h"
#include "tests/link/scripted_peer.h"

namespace kvr7 {
namespace {

using linktest::LinkFixture;

// Short commands meet what the peer does; the words name it, and silence or a good answer after
// noise is not taken for the noise.
TEST_F(LinkFixture, TheWordsAfterAReceiveFailureNameWhatCame) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;  // to each VR in turn ("-": silence)
    const char* words;
  };
  const Case cases[] = {
      {"silence", {"-"}, ""},
      {"a line without a status",
       {"HELLO\r\n"},
       "bytes came that are no answer: the line \"HELLO\""},
      {"bytes without a line end",
       {std::string("\x01\xFF\"\\") + std::string(20, 'x')},
       "bytes came that are no answer: 20 bytes without a line end "
       "(\"\\x01\\xFF\\\"\\\\xxxxxxxxxxxx\"...)"},
      {"noise, then silence to the next command", {"HELLO\r\n", "-"}, ""},
      {"noise, then a good answer and silence", {"HELLO\r\n", "00\r\n", "-"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.reset();
    Link& l = open(Program::Kvr7c);
    for (const std::string& r : c.replies) {
      if (r == "-") {
        peer.silence();
      } else {
        peer.reply(r);
      }
    }
    ResultCode last = result::kOk;
    char answer[kAnswerCapacity];
    for (std::size_t i = 0; i < c.replies.size(); ++i) {
      flushInput(l);
      last = exchangeCommand(l, "VR\r\n", answer, kAnswerCapacity, nullptr, nullptr);
    }
    EXPECT_EQ(last, result::kReceiveFailed);
    EXPECT_EQ(noAnswerWords(l), c.words);
    EXPECT_EQ(noAnswerCause(l), *c.words == '\0' ? NoAnswerCause::Silence : NoAnswerCause::Noise);
  }
}

// A long operation whose answer has no status is the same noise.
TEST_F(LinkFixture, ALongOperationsAnswerWithoutAStatusIsNoise) {
  Link& l = open(Program::Kvr7c);
  peer.reply("OK\r\n", 50);
  EXPECT_EQ(clearBuffer(l), result::kReceiveFailed);
  EXPECT_EQ(noAnswerWords(l), "bytes came that are no answer: the line \"OK\"");
}

TEST_F(LinkFixture, AWaitBrokenOffByASignalSaysSo) {
  Link& l = open(Program::Kvr7c);
  peer.silence();
  signals::resetForTest();
  signals::recordForTest(SIGTERM);
  char answer[kAnswerCapacity];
  EXPECT_EQ(exchangeCommand(l, "VR\r\n", answer, kAnswerCapacity, nullptr, nullptr),
            result::kReceiveFailed);
  EXPECT_LT(waited(), 1500u);  // the signal bounds the wait to a second
#ifdef _WIN32
  // Windows has no SIGTERM: what stands for it is the console's logoff or shutdown event.
  const std::string ending = "logoff or shutdown";
#else
  const std::string ending = "SIGTERM";
#endif
  EXPECT_EQ(noAnswerWords(l), "the wait for the programmer was broken off by " + ending);
  EXPECT_EQ(noAnswerAction(l), "-");
  signals::resetForTest();
}

}  // namespace
}  // namespace kvr7
