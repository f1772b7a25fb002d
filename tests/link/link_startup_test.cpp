// Bringing the link up and down in each program's order.
#include "link/link_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/environment.h"
#include "platform/terminal/console.h"
#include "tests/link/scripted_peer.h"

namespace kvr7 {
namespace {

using linktest::LinkFixture;
using linktest::programName;

// Runs the link's life from opening the port through the greeting to the shutdown, with a scripted
// peer in the programmer's place and a virtual clock for the time. Each command line the code
// sends takes the next queued reply, so a test queues its replies, in command order, before it
// makes the call. It then compares the bytes sent, the result code and the milliseconds waited,
// which differ between the two programs. The rounds of a table share one peer, so each resets it
// first and closes the port at its end.
TEST_F(LinkFixture, StartLinkOpensTheChosenPortAndDropsWhatWaits) {
  struct Case {
    bool useSecondPort;
    const char* kvr7;
    int port;
    std::uint16_t base;
  };
  // The option for the second port wins over the variable, and a variable of "3" falls back to
  // port 1.
  for (const Case c :
       {Case{false, "2", 2, 0x2F8}, Case{true, "1", 2, 0x2F8}, Case{false, "3", 1, 0x3F8}}) {
    SCOPED_TRACE(c.kvr7);
    FakeEnvironment env;
    env.set("KVR7", c.kvr7);
    peer.reset();
    // Both ports are unplugged first, because the peer may still hang on the port of the round
    // before; only the expected port then reaches it.
    pc.wireCom(1, nullptr);
    pc.wireCom(2, nullptr);
    pc.wireCom(c.port, &peer);
    link = std::make_unique<Link>(pc, kKvr7Profile);
    peer.arrive("junk");
    EXPECT_EQ(startLink(*link, c.useSecondPort, env, 19200), c.port);
    EXPECT_EQ(link->port.baseAddress, c.base);
    EXPECT_TRUE(link->port.open);
    EXPECT_EQ(peer.baud, 19200u);
    EXPECT_EQ(pendingBytes(*link), 0);
    closeSerialPort(*link);
  }
}

// Queues one reply each for ON, VR, US0, US1 and US2, due 5 ms after the command's line end. The
// greeting finds its values behind the "00:" status: 1.02 as the version, 1F as the device code,
// 07FFF as the last address.
void scriptGreeting(linktest::ScriptedPeer& peer) {
  peer.reply("00\r\n", 5);
  peer.reply("00:1.02\r\n", 5);
  peer.reply("00:1F,ABC,X256,00,0\r\n", 5);
  peer.reply("00:07FFF\r\n", 5);
  peer.reply("00:00000,0\r\n", 5);
}

TEST_F(LinkFixture, GreetingInEachProgramsOrder) {
  struct Case {
    Program program;
    std::uint64_t pauseMs;
    const char* console;
  };
  for (const Case c : {Case{Program::Kvr7, 200, ""}, Case{Program::Kvr7c, 300, "WAIT\r"}}) {
    SCOPED_TRACE(programName(c.program));
    peer.reset();
    Link& l = open(c.program);
    peer.arrive("left over\r\n");  // from before the greeting: flushed, not read as an answer
    scriptGreeting(peer);
    CapturedOutputStream console;
    std::string version;
    DeviceStatusFields status;
    const std::uint64_t start = clock.nowUs();
    EXPECT_EQ(greetProgrammer(l, version, status, console), 0);
    ASSERT_EQ(peer.sent, "ON\r\nVR\r\nUS0\r\nUS1\r\nUS2\r\n");
    // The pause lies wholly before the first byte of ON: 200 ms, or 200000 microseconds, for kvr7.
    EXPECT_EQ(peer.sentAtUs.front() - start, c.pauseMs * 1000u);
    EXPECT_EQ(console.text(), c.console);
    EXPECT_EQ(version, "1.02");
    EXPECT_TRUE(status.deviceSelected);
    EXPECT_EQ(status.deviceCode, 0x1F);
    EXPECT_EQ(status.lastAddress, 0x7FFFu);
    closeSerialPort(l);
  }
}

TEST_F(LinkFixture, GreetingFailures) {
  struct Case {
    const char* name;
    Program program;
    int answered;  // how many of ON, VR, US0, US1, US2 are answered
    ResultCode result;
    std::string sent;
    // The opening pause plus one full receive timeout, for kvr7 200 + 12287 = 12487 ms. The
    // replies carry no delay, so the single silence accounts for the rest.
    std::uint64_t waitedMs;
  };
  const std::string all = "ON\r\nVR\r\nUS0\r\nUS1\r\nUS2\r\n";
  // The first 18 characters of the command list end after US1. With three answers the silence
  // meets US1, and US2 is not sent in either program; kvr7 still returns 0, while kvr7c returns
  // 0x2000.
  for (const Case& c :
       {Case{"kvr7 switched off", Program::Kvr7, 0, 0x2000, "ON\r\n", 200 + 12287},
        Case{"kvr7c switched off", Program::Kvr7c, 0, 0x2000, "ON\r\n", 300 + 32767},
        Case{"kvr7 no VR", Program::Kvr7, 1, 0x2000, "ON\r\nVR\r\n", 200 + 12287},
        Case{"kvr7 status ignored", Program::Kvr7, 3, 0, all.substr(0, 18), 200 + 12287},
        Case{"kvr7c status counts", Program::Kvr7c, 3, 0x2000, all.substr(0, 18), 300 + 32767}}) {
    SCOPED_TRACE(c.name);
    peer.reset();
    Link& l = open(c.program);
    const char* replies[] = {"00\n", "00:1.02\n", "00:1F,A,B,00,0\n", "00:07FFF\n", "00:00000,0\n"};
    for (int i = 0; i < c.answered; ++i) peer.reply(replies[i]);
    peer.silence();
    CapturedOutputStream console;
    std::string version;
    DeviceStatusFields status;
    const std::uint64_t start = waited();
    EXPECT_EQ(greetProgrammer(l, version, status, console), c.result);
    EXPECT_EQ(peer.sent, c.sent);
    EXPECT_EQ(waited() - start, c.waitedMs);
    closeSerialPort(l);
  }
  peer.reset();
  Link& l = open(Program::Kvr7c);
  peer.reply("05\n");
  CapturedOutputStream console;
  std::string version;
  DeviceStatusFields status;
  // A status other than 00 ends the greeting at once: 05 comes back in the low digits of 0x3005,
  // and VR is not sent.
  EXPECT_EQ(greetProgrammer(l, version, status, console), 0x3005);
  EXPECT_EQ(peer.sent, "ON\r\n");
}

TEST_F(LinkFixture, ShutdownSendsBaudThenOfflineEvenWithoutAnAnswer) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered);
    peer.reset();
    Link& l = open(Program::Kvr7);
    peer.arrive("00\n");  // a late answer still waiting: flushed first
    // Gives the late answer time to reach the ring, so that there is something to flush.
    clock.waitMs(1);
    if (answered)
      peer.reply("00\n");
    else
      peer.silence();
    shutdownLink(l);
    EXPECT_EQ(peer.sent, "BP9600\r\nOF\r\n");
    // At most one reply was queued, and BP9600 used it up. OF therefore goes unanswered in both
    // rounds, and the shutdown must still return.
    EXPECT_EQ(peer.repliesLeft(), 0u);
    closeSerialPort(l);
  }
}

}  // namespace
}  // namespace kvr7
