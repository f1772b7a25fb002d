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
TEST(Kvr7cTerminal, ThePromptLineIsEditedAndEarlierCommandsComeBack) {
  TerminalSession session("");
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("Save Bin file\r\nKVR7C>")) << session.seen();
  // A slip at the start, taken out with Home and Delete; then a cursor move and a Backspace.
  session.type("XB0,FF\x1b[H\x1b[3~\r");
  ASSERT_TRUE(session.waitFor("*Blank check\r\n")) << session.seen();
  ASSERT_TRUE(session.waitFor("OK\r\n\r\nKVR7C>")) << session.seen();
  // Up brings B0,FF back; Left twice, Backspace and 1 make it B01FF.
  session.type("\x1b[A");
  ASSERT_TRUE(session.waitFor("B0,FF")) << session.seen();
  session.type(std::string("\x1b[D\x1b[D\x7f") + "1\r");
  ASSERT_TRUE(session.waitFor("*Blank check\r\n")) << session.seen();
  ASSERT_TRUE(session.waitFor("OK\r\n\r\nKVR7C>")) << session.seen();
  // Up, Up, Down: the last command again (B01FF: one address field, the range 0-1FF).
  session.type("\x1b[A\x1b[A\x1b[B\r");
  ASSERT_TRUE(session.waitFor("*Blank check\r\n")) << session.seen();
  ASSERT_TRUE(session.waitFor("KVR7C>")) << session.seen();
  EXPECT_EQ(session.seen().find("ERROR"), std::string::npos) << session.seen();
  // No line holds more than 128 characters: the rest is refused with the bell.
  session.type("K" + std::string(140, 'a'));
  ASSERT_TRUE(session.waitFor("\a")) << session.seen();
  session.type("\r");
  ASSERT_TRUE(session.waitFor("*Pause\r\n" + std::string(79, 'a') + "\r\n")) << session.seen();
  session.type("x");
  ASSERT_TRUE(session.waitFor("KVR7C>")) << session.seen();
  // After a shell the line starts after the prompt again: a Backspace draws it from column 6.
  session.type("!\r");
  ASSERT_TRUE(session.waitFor("Type EXIT to return   Kavrin-7")) << session.seen();
  session.type("exit\r");
  ASSERT_TRUE(session.waitFor("KVR7C>")) << session.seen();
  session.type(std::string("xT\x1b[D\x7f") + "\r");
  ASSERT_TRUE(session.waitFor("\r\x1b[6CT\x1b[J")) << session.seen();
  ASSERT_TRUE(session.waitFor("*Device select\r\n")) << session.seen();
  ASSERT_TRUE(session.waitFor("KVR7C>")) << session.seen();
  session.type("Q\r");
  EXPECT_EQ(session.exitStatus(), 0) << session.seen();
}

}  // namespace kvr7::e2e
