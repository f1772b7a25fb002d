// The TCP line against a listener on the loopback address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/lines/tcp_line.h"

namespace kvr7 {
namespace {

bool readable(int fd, int timeoutMs) {
  pollfd pfd{fd, POLLIN, 0};
  return ::poll(&pfd, 1, timeoutMs) > 0;
}

// A listening socket on 127.0.0.1 with a port of the system's choosing.
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(int backlog = 4) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(fd, backlog) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
  }
  ~Listener() { ::close(fd); }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port); }
};

// Bytes from the line, servicing it and waiting on its descriptor as the real clock does.
std::string readLine(Line& line, std::size_t count) {
  std::string got;
  for (int rounds = 0; got.size() < count && rounds < 100; ++rounds) {
    line.service(0);
    for (int b = line.readByte(); b >= 0 && got.size() < count; b = line.readByte()) {
      got.push_back(static_cast<char>(b));
    }
    if (got.size() < count && line.waitFd() >= 0) readable(line.waitFd(), 10);
  }
  return got;
}

struct TcpPair : ::testing::Test {
  Listener listener;
  std::unique_ptr<Line> line;
  int peer = -1;

  void SetUp() override {
    ASSERT_NE(listener.port, 0);
    std::string error;
    line = openTcpLine(listener.hostPort(), &error);
    ASSERT_TRUE(line) << error;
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
  EXPECT_EQ(line->waitFd(), -1);
  line->setModemControl(true, true);
  EXPECT_EQ(readLine(*line, 4), "00\r\n");
}

// A socket takes bytes as fast as they come; the line keeps the PC to the pace of the serial line
// behind it, so only a short slack of bytes goes ahead of that line before CTS drops, and CTS
// comes back as the line's time passes.
TEST_F(TcpPair, KeepsThePcToThePaceOfTheLineBehindIt) {
  line->setBaud(9600);  // 960 bytes a second: the slack of 50 ms is about 48 bytes
  int taken = 0;
  while (taken < 10000 && line->cts()) {
    ASSERT_TRUE(line->writeByte(static_cast<std::uint8_t>('A' + taken % 26)));
    ++taken;
  }
  EXPECT_GT(taken, 20);
  EXPECT_LT(taken, 1000);  // without the pace the socket would have taken all 10000
  bool again = false;
  for (int i = 0; i < 100 && !again; ++i) {
    ::poll(nullptr, 0, 10);
    again = line->cts();
  }
  EXPECT_TRUE(again);
}

TEST_F(TcpPair, PeerClosingMarksTheLineFailed) {
  ASSERT_EQ(::write(peer, "A", 1), 1);
  ::close(peer);
  peer = -1;
  EXPECT_EQ(readLine(*line, 1), "A");  // what came before the close is still delivered
  readLine(*line, 1);
  EXPECT_TRUE(line->failed());
  EXPECT_EQ(line->failure(), listener.hostPort() + ": connection closed by the peer");
  EXPECT_EQ(line->waitFd(), -1);
  EXPECT_FALSE(line->writeByte('x'));
}

TEST(TcpOpen, ErrorsNameHostPortAndReason) {
  int freePort = 0;
  {
    Listener closed;
    freePort = closed.port;
  }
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
    std::string error;
    EXPECT_FALSE(openTcpLine(c.target, &error)) << c.target;
    EXPECT_EQ(error, c.error);
  }
}

TEST(TcpOpen, ConnectionThatIsNeverTakenTimesOut) {
  // A listener that takes no connection and has no room in its queue drops further requests.
  Listener full(0);
  ASSERT_NE(full.port, 0);
  std::vector<std::unique_ptr<Line>> queued;
  std::string error;
  for (int i = 0; i < 8 && error.empty(); ++i) {
    auto line = openTcpLine(full.hostPort(), &error, 300);
    if (line) queued.push_back(std::move(line));
  }
  EXPECT_EQ(error, full.hostPort() + ": no connection within 300 ms");
}

TEST(TcpOpen, BracketedIpv6Address) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd, 1) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length)) {
    if (fd >= 0) ::close(fd);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  std::string error;
  auto line = openTcpLine("[::1]:" + std::to_string(ntohs(address.sin6_port)), &error);
  EXPECT_TRUE(line) << error;
  ::close(fd);
}

}  // namespace
}  // namespace kvr7
