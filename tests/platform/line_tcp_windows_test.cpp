// The TCP and RFC 2217 lines over Winsock, against a listener on the loopback address that the
// test holds as the far end.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/windows/wide_text.h"
#include "platform/clock/waiter.h"
#include "platform/clock/windows/handle_wait_handle.h"
#include "platform/lines/rfc2217_line.h"
#include "platform/lines/tcp_line.h"
#include "platform/lines/windows/socket_channel.h"

namespace kvr7 {
namespace {

// A blocking listening socket on 127.0.0.1 with a port of the system's choosing.
struct Listener {
  SOCKET socket = INVALID_SOCKET;
  int port = 0;

  explicit Listener(int backlog = 4) {
    if (startWinsock() != 0) return;
    socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (socket == INVALID_SOCKET ||
        bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket, backlog) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port = ntohs(address.sin_port);
  }
  ~Listener() {
    if (socket != INVALID_SOCKET) closesocket(socket);
  }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port); }
};

// Up to count bytes from a blocking socket, waiting at most timeoutMs for each piece.
std::string receive(SOCKET s, std::size_t count, int timeoutMs = 2000) {
  std::string got;
  while (got.size() < count) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval left{timeoutMs / 1000, timeoutMs % 1000 * 1000};
    if (select(0, &readable, nullptr, nullptr, &left) != 1) break;
    char buffer[4096];
    const int n = recv(s, buffer, static_cast<int>(std::min(sizeof buffer, count - got.size())), 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

void transmit(SOCKET s, const std::string& bytes) {
  ASSERT_EQ(send(s, bytes.data(), static_cast<int>(bytes.size()), 0),
            static_cast<int>(bytes.size()));
}

// Bytes from the line, sleeping on its wait handle as the real clock does (the waiter looks at
// the handle after it wakes: it must still be signalled then).
std::string readLine(Line& line, std::size_t count) {
  std::string got;
  for (int rounds = 0; got.size() < count && rounds < 200; ++rounds) {
    line.service(0);
    for (int b = line.readByte(); b >= 0 && got.size() < count; b = line.readByte()) {
      got.push_back(static_cast<char>(b));
    }
    if (got.size() < count && line.waitHandle().valid()) {
      const WaitOutcome outcome = waitForHandles(line.waitHandle(), WaitHandle{}, 10'000);
      line.polled(outcome.firstReady);
    }
  }
  return got;
}

std::string allBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

struct TcpPair : ::testing::Test {
  Listener listener;
  std::unique_ptr<Line> line;
  SOCKET peer = INVALID_SOCKET;

  void SetUp() override {
    ASSERT_NE(listener.port, 0) << WSAGetLastError();
    OpenedLine opened = openTcpLine(listener.hostPort());
    ASSERT_TRUE(opened) << opened.reason();
    line = opened.take();
    peer = accept(listener.socket, nullptr, nullptr);
    ASSERT_NE(peer, INVALID_SOCKET);
  }
  void TearDown() override {
    if (peer != INVALID_SOCKET) closesocket(peer);
  }
};

// Every byte value both ways, the handle signalled for bytes that came and not before, and a
// dropped RTS holding the bytes back (no modem lines on a socket).
TEST_F(TcpPair, EveryByteBothWaysTheHandleSignalsAndRtsHoldsReading) {
  // Nothing has come yet: a read finds nothing, which is no failure.
  EXPECT_EQ(line->readByte(), -1);
  EXPECT_FALSE(line->failed()) << line->failure();
  EXPECT_TRUE(line->cts());
  line->setBaud(115200);
  const std::string sent = allBytes();
  for (const char c : sent) ASSERT_TRUE(line->writeByte(static_cast<std::uint8_t>(c)));
  line->service(0);
  EXPECT_EQ(receive(peer, sent.size()), sent);

  // Nothing has come: the handle stays quiet, so an idle wait costs nothing.
  EXPECT_FALSE(waitForHandles(line->waitHandle(), WaitHandle{}, 50'000).firstReady);
  std::string answer = sent;
  std::reverse(answer.begin(), answer.end());
  transmit(peer, answer);
  EXPECT_TRUE(waitForHandles(line->waitHandle(), WaitHandle{}, 2'000'000).firstReady);
  EXPECT_EQ(readLine(*line, answer.size()), answer);
  EXPECT_EQ(line->readByte(), -1);
  // Taken: the handle is quiet again.
  line->service(0);
  EXPECT_FALSE(waitForHandles(line->waitHandle(), WaitHandle{}, 50'000).firstReady);

  line->setModemControl(true, false);
  transmit(peer, "00\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  line->service(0);
  EXPECT_EQ(line->readByte(), -1);
  EXPECT_FALSE(line->waitHandle().valid());
  line->setModemControl(true, true);
  EXPECT_EQ(readLine(*line, 4), "00\r\n");
  EXPECT_FALSE(line->failed());
}

TEST_F(TcpPair, BytesGatheredAtTheCloseGoOut) {
  line->service(1'000'000);
  for (const char c : std::string("OF\r\n")) {
    ASSERT_TRUE(line->writeByte(static_cast<std::uint8_t>(c)));
  }
  line.reset();
  EXPECT_EQ(receive(peer, 16, 1000), "OF\r\n");
}

// What came before the close is still delivered; then the line has failed with the reason.
TEST_F(TcpPair, PeerClosingMarksTheLineFailed) {
  transmit(peer, "A");
  closesocket(peer);
  peer = INVALID_SOCKET;
  EXPECT_EQ(readLine(*line, 1), "A");
  readLine(*line, 1);
  EXPECT_TRUE(line->failed());
  EXPECT_EQ(line->failure(), listener.hostPort() + ": connection closed by the peer");
  EXPECT_FALSE(line->waitHandle().valid());
  EXPECT_FALSE(line->writeByte('x'));
}

TEST(TcpOpen, ErrorsNameHostPortAndTheSystemsWords) {
  int freePort = 0;
  {
    const Listener gone;
    freePort = gone.port;
  }
  ASSERT_NE(freePort, 0);
  const std::string refused = "127.0.0.1:" + std::to_string(freePort);
  const struct {
    std::string target, error;
  } cases[] = {
      {refused, refused + ": " + windowsErrorText(WSAECONNREFUSED)},
      {"localhost", "localhost: not HOST:PORT (a port from 1 to 65535)"},
      {"localhost:0", "localhost:0: not HOST:PORT (a port from 1 to 65535)"},
  };
  for (const auto& c : cases) {
    const OpenedLine opened = openTcpLine(c.target);
    EXPECT_FALSE(opened) << c.target;
    EXPECT_EQ(opened.reason(), c.error);
  }
}

TEST(TcpOpen, BracketedIpv6Address) {
  ASSERT_EQ(startWinsock(), 0);
  const SOCKET s = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  int length = sizeof address;
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(s, 1) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (s != INVALID_SOCKET) closesocket(s);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  const OpenedLine line = openTcpLine("[::1]:" + std::to_string(ntohs(address.sin6_port)));
  EXPECT_TRUE(line) << line.reason();
  closesocket(s);
}

// The network serial server's side of opening: it takes COM port control, and the line then
// tells it the frame and the speed, over the same Winsock channel.
TEST(Rfc2217Open, TheServerIsToldTheFrameAndTheSpeedOverWinsock) {
  const Listener listener;
  ASSERT_NE(listener.port, 0);
  std::string heard;
  std::thread server([&] {
    const SOCKET s = accept(listener.socket, nullptr, nullptr);
    if (s == INVALID_SOCKET) return;
    heard = receive(s, 15);  // the offers: WILL COM-PORT, WILL/DO BINARY, WILL/DO SGA
    const std::string agree("\xFF\xFD\x2C\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x03\xFF\xFD\x03", 15);
    send(s, agree.data(), static_cast<int>(agree.size()), 0);
    heard += receive(s, 4096, 500);
    closesocket(s);
  });
  OpenedLine opened = openRfc2217Line(listener.hostPort(), 3000);
  ASSERT_TRUE(opened) << opened.reason();
  opened.value()->setBaud(9600);
  opened.value()->service(0);
  server.join();
  EXPECT_EQ(heard.substr(0, 3), std::string("\xFF\xFB\x2C", 3));
  // SET-BAUDRATE 9600 (0x00002580), after the frame.
  EXPECT_NE(heard.find(std::string("\xFF\xFA\x2C\x01\x00\x00\x25\x80\xFF\xF0", 10)),
            std::string::npos);
}

}  // namespace
}  // namespace kvr7
