// kvr7c in a terminal of its own (a pseudo-terminal): commands typed at the prompt, answers to
// its question, and ESC from the keyboard breaking off a long device operation and a dump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "kvr7c_terminal_session.h"

namespace kvr7::e2e {
namespace {

using ::testing::HasSubstr;

TEST(Kvr7cTerminal, EscBreaksOffAProgramAndADump) {
  // A 512-K-byte EPROM on realistic timing: programming it takes about a minute, and the whole
  // dump at 9600 baud takes minutes.
  TerminalSession session("device=27C040,timing=realistic");
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("Save Bin file\r\nKVR7C>")) << session.seen();

  session.type("P\r");
  ASSERT_TRUE(session.waitFor("  Set parameter OK? (Y/N)-->")) << session.seen();
  session.type("y\r");
  ASSERT_TRUE(session.waitFor("WAIT\r")) << session.seen();
  const auto started = std::chrono::steady_clock::now();
  session.type("\x1b");
  // While the programmer works the keyboard is looked at between the steps of the wait.
  ASSERT_TRUE(session.waitFor("WARNING: user break\r\n", 45'000)) << session.seen();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_TRUE(session.waitFor("KVR7C>")) << session.seen();

  session.type("D\r");
  ASSERT_TRUE(session.waitFor("00010 FF FF")) << session.seen();
  session.type("\x1b");
  ASSERT_TRUE(session.waitFor("WARNING: user break\r\n")) << session.seen();
  ASSERT_TRUE(session.waitFor("KVR7C>")) << session.seen();
  EXPECT_EQ(session.seen().find("7FFF0 FF"), std::string::npos);

  // A key other than ESC while the programmer works is swallowed and breaks nothing.
  session.type("B\r");
  ASSERT_TRUE(session.waitFor("WAIT\r")) << session.seen();
  session.type("x");
  ASSERT_TRUE(session.waitFor("     \rOK\r\n", 60'000)) << session.seen();
  // Keys typed before the prompt are dropped with the rest of the keyboard buffer.
  ASSERT_TRUE(session.waitFor("KVR7C>")) << session.seen();

  session.type("Q\r");
  EXPECT_EQ(session.exitStatus(), 0) << session.seen().substr(session.seen().size() - 300);
}

}  // namespace
}  // namespace kvr7::e2e
