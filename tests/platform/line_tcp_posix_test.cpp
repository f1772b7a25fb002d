// The TCP line against a listener on the loopback address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/clock/posix/fd_wait_handle.h"
#include "platform/lines/tcp_line.h"
#include "tests/support/fd_reading.h"
#include "tests/support/loopback_listener.h"

namespace kvr7 {
namespace {

using support::LoopbackListener;

using support::readable;

// Bytes from the line, servicing it and waiting on its descriptor as the real clock does.
std::string readLine(Line& line, std::size_t count) {
  std::string got;
  for (int rounds = 0; got.size() < count && rounds < 100; ++rounds) {
    line.service(0);
    for (int b = line.readByte(); b >= 0 && got.size() < count; b = line.readByte()) {
      got.push_back(static_cast<char>(b));
    }
    if (got.size() < count && line.waitHandle().valid())
      readable(fdOfWaitHandle(line.waitHandle()), 10);
  }
  return got;
}

struct TcpPair : ::testing::Test {
  LoopbackListener listener;
  std::unique_ptr<Line> line;
  int peer = -1;

  void SetUp() override {
    ASSERT_NE(listener.port, 0);
    OpenedLine opened = openTcpLine(listener.hostPort());
    ASSERT_TRUE(opened) << opened.reason();
    line = opened.take();
    peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
  }
  void TearDown() override {
    if (peer >= 0) ::close(peer);
  }
};

TEST_F(TcpPair, RawBytesBothWaysAndRtsHoldsReading) {
  EXPECT_TRUE(line->cts());
  line->setBaud(38400);  // a few bytes are far within the pace of the line
  const std::string sent("ON\r\n\x00\xFF\x1B", 7);
  for (const char c : sent) ASSERT_TRUE(line->writeByte(static_cast<std::uint8_t>(c)));
  line->service(0);
  std::string got(16, '\0');
  ASSERT_TRUE(readable(peer, 1000));
  got.resize(static_cast<std::size_t>(::read(peer, got.data(), got.size())));
  EXPECT_EQ(got, sent);

  line->setModemControl(true, false);
  ASSERT_EQ(::write(peer, "00\r\n", 4), 4);
  ::poll(nullptr, 0, 20);  // let the bytes reach the line's socket
  line->service(0);
  EXPECT_EQ(line->readByte(), -1);
  EXPECT_FALSE(line->waitHandle().valid());
  line->setModemControl(true, true);
  EXPECT_EQ(readLine(*line, 4), "00\r\n");
}

// A socket takes bytes as fast as they come; the line keeps the PC to the pace of the serial line
// behind it, so only a short slack of bytes goes ahead of that line before CTS drops, and CTS
// comes back as the line's time passes.  The time is the clock's, handed over by service(): here
// a virtual one that the test moves by hand.
TEST_F(TcpPair, KeepsThePcToThePaceOfTheLineBehindIt) {
  line->setBaud(9600);  // 1041.7 us a byte; the slack is 64 bytes (66.7 ms), more than 50 ms
  std::uint64_t nowUs = 5'000'000;
  line->service(nowUs);
  auto takenUntilCtsDrops = [&] {
    int taken = 0;
    while (taken < 10000 && line->cts()) {
      EXPECT_TRUE(line->writeByte(static_cast<std::uint8_t>('A' + taken % 26)));
      ++taken;
    }
    return taken;
  };
  // 64 bytes reach exactly to the end of the slack; the 65th goes beyond it.
  EXPECT_EQ(takenUntilCtsDrops(), 65);
  EXPECT_FALSE(line->cts());
  // However often it is asked, CTS stays dropped while the line's time stands still.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(line->cts());
  // The line carries a byte every 1041.7 us: after 10.5 ms, 10 more fit in the slack.
  nowUs += 10'500;
  line->service(nowUs);
  EXPECT_EQ(takenUntilCtsDrops(), 10);
  // A line that has carried everything takes a whole slack again.
  nowUs += 1'000'000;
  line->service(nowUs);
  EXPECT_EQ(takenUntilCtsDrops(), 65);
}

// Bytes gathered for the next write still go out when the line is closed.
TEST_F(TcpPair, BytesGatheredAtTheCloseGoOut) {
  line->service(1'000'000);
  ASSERT_TRUE(line->writeByte('!'));
  line->service(1'000'100);
  ASSERT_TRUE(readable(peer, 1000));
  char first = 0;
  ASSERT_EQ(::read(peer, &first, 1), 1);
  EXPECT_EQ(first, '!');
  for (const char c : std::string("OF\r\n"))
    ASSERT_TRUE(line->writeByte(static_cast<std::uint8_t>(c)));
  EXPECT_FALSE(readable(peer, 20));  // gathered: the line's time has not moved
  line.reset();
  std::string got;
  char buffer[16];
  while (readable(peer, 1000)) {
    const ssize_t n = ::read(peer, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "OF\r\n");
}

TEST_F(TcpPair, PeerClosingMarksTheLineFailed) {
  ASSERT_EQ(::write(peer, "A", 1), 1);
  ::close(peer);
  peer = -1;
  EXPECT_EQ(readLine(*line, 1), "A");  // what came before the close is still delivered
  readLine(*line, 1);
  EXPECT_TRUE(line->failed());
  EXPECT_EQ(line->failure(), listener.hostPort() + ": connection closed by the peer");
  EXPECT_FALSE(line->waitHandle().valid());
  EXPECT_FALSE(line->writeByte('x'));
}

TEST(TcpOpen, ErrorsNameHostPortAndReason) {
  const int freePort = support::freeLoopbackPort();
  const std::string refused = "127.0.0.1:" + std::to_string(freePort);
  const struct {
    std::string target, error;
  } cases[] = {
      {refused, refused + ": connection refused"},
      {"localhost", "localhost: not HOST:PORT (a port from 1 to 65535)"},
      {"localhost:", "localhost:: not HOST:PORT (a port from 1 to 65535)"},
      {":5000", ":5000: not HOST:PORT (a port from 1 to 65535)"},
      {"localhost:0", "localhost:0: not HOST:PORT (a port from 1 to 65535)"},
      {"localhost:65536", "localhost:65536: not HOST:PORT (a port from 1 to 65535)"},
      {"localhost:12ab", "localhost:12ab: not HOST:PORT (a port from 1 to 65535)"},
  };
  for (const auto& c : cases) {
    const OpenedLine opened = openTcpLine(c.target);
    EXPECT_FALSE(opened) << c.target;
    EXPECT_EQ(opened.reason(), c.error);
  }
}

TEST(TcpOpen, ConnectionThatIsNeverTakenTimesOut) {
  // A listener that takes no connection and has no room in its queue drops further requests.
  LoopbackListener full(0);
  ASSERT_NE(full.port, 0);
  std::vector<std::unique_ptr<Line>> queued;
  std::string error;
  for (int i = 0; i < 8 && error.empty(); ++i) {
    OpenedLine line = openTcpLine(full.hostPort(), 300);
    if (line) queued.push_back(line.take());
    error = line.reason();
  }
  EXPECT_EQ(error, full.hostPort() + ": no connection within 300 ms");
}

TEST(TcpOpen, BracketedIpv6Address) {
  const LoopbackListener listener(1, LoopbackListener::Ipv6);
  if (listener.port == 0) GTEST_SKIP() << "no IPv6 loopback here";
  const OpenedLine line = openTcpLine("[::1]:" + std::to_string(listener.port));
  EXPECT_TRUE(line) << line.reason();
}

}  // namespace
}  // namespace kvr7
