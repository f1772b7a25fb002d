// The network serial line against a scripted server on the loopback address that checks every
// byte of the Telnet session, and against a real network serial server when one is installed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "platform/clock/posix/fd_wait_handle.h"
#include "platform/lines/rfc2217_line.h"
#include "tests/support/fd_reading.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_directory.h"

namespace kvr7 {
namespace {

using support::LoopbackListener;

using Bytes = std::string;

// "FF FB 2C" for a readable comparison.
std::string hex(const Bytes& bytes) {
  std::string out;
  char cell[4];
  for (const char c : bytes) {
    std::snprintf(cell, sizeof cell, "%02X", static_cast<unsigned char>(c));
    if (!out.empty()) out.push_back(' ');
    out += cell;
  }
  return out;
}

// Bytes from a list of values, so 0x00 and 0xFF can be written plainly.
Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

using support::readable;

// Exactly count bytes from the server's side of the socket (fewer if they stop coming), then
// whatever else arrives within a short while, so that extra bytes show as a failure.
Bytes readPeer(int fd, std::size_t count) {
  return support::readFrom(fd, count);
}

Bytes readPeerNothingMore(int fd, std::size_t count) {
  Bytes got = readPeer(fd, count);
  if (readable(fd, 50)) got += support::readFrom(fd, 256, 50);
  return got;
}

void sendPeer(int fd, const Bytes& data) {
  ASSERT_EQ(::send(fd, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
}

// Data bytes from the line, servicing it and waiting on its descriptor as the real clock does.
Bytes readLine(Line& line, std::size_t count) {
  Bytes got;
  for (int rounds = 0; got.size() < count && rounds < 100; ++rounds) {
    line.service(0);
    for (int b = line.readByte(); b >= 0 && got.size() < count; b = line.readByte()) {
      got.push_back(static_cast<char>(b));
    }
    if (got.size() < count) readable(fdOfWaitHandle(line.waitHandle()), 10);
  }
  return got;
}

constexpr int IAC = 0xFF, DONT = 0xFE, DO = 0xFD, WONT = 0xFC, WILL = 0xFB, SB = 0xFA, SE = 0xF0,
              NOP = 0xF1, COMPORT = 0x2C;

// What the line offers when it connects.
const Bytes kOffers =
    bytes({IAC, WILL, COMPORT, IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3});
// What it sets on the server's port once COM port control is taken: 8 data bits, no parity,
// 1 stop bit, no flow control, CTS changes reported.
const Bytes kFrameSetup = bytes({IAC, SB, COMPORT, 2, 8, IAC, SE, IAC, SB, COMPORT, 3, 1, IAC, SE,
                                 IAC, SB, COMPORT, 4, 1, IAC, SE, IAC, SB, COMPORT, 5, 1, IAC, SE});
const Bytes kPortSetup = kFrameSetup + bytes({IAC, SB, COMPORT, 11, 0x10, IAC, SE});
// With cts=ignore the server is told to report no modem state at all.
const Bytes kPortSetupNoHandshake = kFrameSetup + bytes({IAC, SB, COMPORT, 11, 0x00, IAC, SE});

Bytes comPort(std::initializer_list<int> codeAndValue) {
  Bytes out = bytes({IAC, SB, COMPORT});
  out += bytes(codeAndValue);
  return out + bytes({IAC, SE});
}

// The line opened against the test acting as the server; the server's side checks the offers
// and answers with what serverHello holds.
struct Session : ::testing::Test {
  LoopbackListener listener;
  std::unique_ptr<Line> line;
  int peer = -1;

  void open(const Bytes& serverHello, const std::string& options = "") {
    ASSERT_NE(listener.port, 0);
    auto opening = std::async(std::launch::async, [this, options] {
      OpenedLine result = openRfc2217Line(listener.hostPort() + options, 2000);
      std::string error = result.reason();
      std::unique_ptr<Line> opened = result ? result.take() : nullptr;
      return std::make_pair(std::move(opened), error);
    });
    peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(hex(readPeer(peer, kOffers.size())), hex(kOffers));
    sendPeer(peer, serverHello);
    auto [opened, error] = opening.get();
    ASSERT_TRUE(opened) << error;
    line = std::move(opened);
  }
  void TearDown() override {
    line.reset();
    if (peer >= 0) ::close(peer);
  }
};

TEST_F(Session, NegotiatesAndCarriesSpeedAndModemControl) {
  // The server agrees to all offers and asks for two options the line does not do.
  open(bytes({IAC, DO,  COMPORT, IAC, DO,  0,    IAC, WILL, 0,  IAC, DO,
              3,   IAC, WILL,    3,   IAC, WILL, 1,   IAC,  DO, 24}));
  const Bytes refusals = bytes({IAC, DONT, 1, IAC, WONT, 24});
  line->service(0);
  EXPECT_EQ(hex(readPeerNothingMore(peer, kPortSetup.size() + refusals.size())),
            hex(kPortSetup + refusals));

  const struct {
    std::function<void(Line&)> act;
    Bytes wire;
  } steps[] = {
      {[](Line& l) { l.setBaud(9600); }, comPort({1, 0x00, 0x00, 0x25, 0x80})},
      {[](Line& l) { l.setBaud(9600); }, {}},  // unchanged: nothing sent
      {[](Line& l) { l.setModemControl(true, true); }, comPort({5, 8}) + comPort({5, 11})},
      {[](Line& l) { l.setModemControl(true, false); }, comPort({5, 12})},
      {[](Line& l) { l.setModemControl(false, false); }, comPort({5, 9})},
      {[](Line& l) { l.setModemControl(false, false); }, {}},
      {[](Line& l) { l.setBaud(115200); }, comPort({1, 0x00, 0x01, 0xC2, 0x00})},
      // A value byte 0xFF is doubled inside the subnegotiation too.
      {[](Line& l) { l.setBaud(255); }, comPort({1, 0x00, 0x00, 0x00, IAC, IAC})},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    steps[i].act(*line);
    // A data byte after each step shows that nothing else was sent before it.
    ASSERT_TRUE(line->writeByte('#'));
    line->service(0);
    EXPECT_EQ(hex(readPeer(peer, steps[i].wire.size() + 1)), hex(steps[i].wire + "#"))
        << "step " << i;
  }
  EXPECT_FALSE(line->failed());
}

TEST_F(Session, DataIsUnescapedAndCommandsAreTakenOut) {
  open(bytes({IAC, DO, COMPORT}));
  readPeer(peer, kPortSetup.size());

  const Bytes sent = bytes({'O', 'N', IAC, 0x00, '\r', '\n'});
  for (const char c : sent) ASSERT_TRUE(line->writeByte(static_cast<std::uint8_t>(c)));
  line->service(0);
  EXPECT_EQ(hex(readPeerNothingMore(peer, sent.size() + 1)),
            hex(bytes({'O', 'N', IAC, IAC, 0x00, '\r', '\n'})));

  // RTS dropped stops the far end through the server; the line itself goes on reading.
  line->setModemControl(true, false);
  line->service(0);
  readPeer(peer, comPort({5, 8}).size() + comPort({5, 12}).size());
  // Commands between the data, and a command split between two arrivals.
  sendPeer(peer, bytes({'0', IAC, IAC, '1', IAC, NOP, '2', IAC, WILL, 3}));
  sendPeer(peer, comPort({101, 0x00, 0x00, 0x25, 0x80}) + "3" + bytes({IAC}));
  ::poll(nullptr, 0, 20);
  EXPECT_EQ(hex(readLine(*line, 4)), hex(bytes({'0', IAC, '1', '2'})));
  sendPeer(peer, bytes({IAC, '4', IAC, SB, 99, IAC, IAC, IAC, SE, '\n'}));
  EXPECT_EQ(hex(readLine(*line, 4)), hex(bytes({'3', IAC, '4', '\n'})));
  EXPECT_EQ(line->readByte(), -1);
  // WILL 3 answered the line's own request: no reply to it.
  EXPECT_EQ(hex(readPeerNothingMore(peer, 0)), "");
}

TEST_F(Session, CtsFollowsTheServersReports) {
  open(bytes({IAC, DO, COMPORT}));
  readPeer(peer, kPortSetup.size());
  EXPECT_TRUE(line->cts());  // raised until the server reports
  const struct {
    Bytes report;
    bool cts;
  } reports[] = {
      {comPort({107, 0x00}), false},    {comPort({107, 0x11}), true},
      {comPort({107, 0x01}), false},     // delta bit alone: CTS now dropped
      {comPort({107, IAC, IAC}), true},  // a state byte 0xFF comes doubled
      {comPort({106, 0x00}), true},      // a line state report changes nothing
  };
  for (const auto& r : reports) {
    sendPeer(peer, r.report);
    for (int i = 0; i < 100 && line->cts() != r.cts; ++i) {
      readable(fdOfWaitHandle(line->waitHandle()), 10);
      line->service(0);
    }
    EXPECT_EQ(line->cts(), r.cts) << hex(r.report);
  }
}

// A server port without handshake lines: CTS stays raised whatever the server reports, and
// while RTS is dropped nothing is handed out (nothing would stop the device) but nothing is lost.
TEST_F(Session, CtsIgnoredHoldsReadingWhileRtsIsDropped) {
  open(bytes({IAC, DO, COMPORT}), "?cts=ignore");
  EXPECT_EQ(hex(readPeerNothingMore(peer, kPortSetupNoHandshake.size())),
            hex(kPortSetupNoHandshake));
  line->setModemControl(true, true);
  line->service(0);
  readPeer(peer, comPort({5, 8}).size() + comPort({5, 11}).size());
  sendPeer(peer, comPort({107, 0x00}) + "AB");
  EXPECT_EQ(readLine(*line, 2), "AB");
  EXPECT_TRUE(line->cts());

  line->setModemControl(true, false);
  line->service(0);
  EXPECT_EQ(hex(readPeer(peer, comPort({5, 12}).size())), hex(comPort({5, 12})));
  Bytes held;
  for (int i = 0; i < 6000; ++i) held.push_back(static_cast<char>('0' + i % 10));
  sendPeer(peer, held + comPort({107, 0x00}));
  for (int i = 0; i < 20; ++i) {
    ::poll(nullptr, 0, 5);
    line->service(0);
    ASSERT_EQ(line->readByte(), -1) << "handed out while RTS is dropped";
    ASSERT_FALSE(line->waitHandle().valid());
  }
  EXPECT_TRUE(line->cts());
  line->setModemControl(true, true);
  EXPECT_EQ(readLine(*line, held.size()), held);
  EXPECT_TRUE(line->cts());
  EXPECT_FALSE(line->failed());
}

TEST(Rfc2217Open, ErrorsNameHostPortAndReason) {
  const int freePort = support::freeLoopbackPort();
  const std::string refused = "127.0.0.1:" + std::to_string(freePort);
  {
    OpenedLine opened = openRfc2217Line(refused, 300);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.reason(), refused + ": connection refused");
    opened = openRfc2217Line("localhost", 300);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.reason(), "localhost: not HOST:PORT (a port from 1 to 65535)");
    // An option it does not know is named before anything is connected.
    for (const std::string option : {"cts=off", "", "nocts"}) {
      opened = openRfc2217Line(refused + "?cts=ignore&" + option, 300);
      EXPECT_FALSE(opened);
      EXPECT_EQ(opened.reason(), refused + "?cts=ignore&" + option + ": unknown option \"" +
                                     option + "\" (known: cts=ignore)");
    }
  }
  // Servers that answer the offers in ways the line cannot use.
  const struct {
    Bytes answer;
    bool hangUp;
    std::string reason;
  } servers[] = {
      {bytes({IAC, DONT, COMPORT}), false, "the server refuses COM port control"},
      {bytes({IAC, WONT, COMPORT}) + "login: ", false,
       "no answer to the COM port control offer within 300 ms (not a network serial server?)"},
      {{}, true, "connection closed by the peer"},
  };
  for (const auto& s : servers) {
    LoopbackListener listener;
    auto opening = std::async(std::launch::async, [&] {
      const OpenedLine result = openRfc2217Line(listener.hostPort(), 300);
      const bool opened = result && result.value() != nullptr;
      return std::make_pair(opened, result.reason());
    });
    const int peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    readPeer(peer, kOffers.size());
    if (!s.answer.empty()) sendPeer(peer, s.answer);
    if (s.hangUp) ::shutdown(peer, SHUT_RDWR);
    const auto [opened, error] = opening.get();
    ::close(peer);
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, listener.hostPort() + ": " + s.reason);
  }
}

// A real network serial server in front of a pseudo-terminal: the test holds the master side as
// the serial device's far end.
std::string findServer() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

struct RealServer : ::testing::Test, support::PseudoTerminal {
  pid_t server = -1;
  std::optional<support::TempDirectory> scratch;  // made once a server is installed
  std::string config;
  std::string hostPort;

  void SetUp() override {
    const std::string program = findServer();
    if (program.empty()) GTEST_SKIP() << "no network serial server installed";
    ASSERT_TRUE(isOpen());
    const int port = support::freeLoopbackPort();
    hostPort = "127.0.0.1:" + std::to_string(port);
    scratch.emplace("kvr7-rfc2217");
    ASSERT_FALSE(scratch->path.empty());
    config = (scratch->path / "server.yaml").string();
    std::FILE* f = std::fopen(config.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "connection: &kvr7\n  accepter: telnet(rfc2217),tcp,%s\n"
                 "  connector: serialdev,%s,9600n81,local\n",
                 ("127.0.0.1," + std::to_string(port)).c_str(), path.c_str());
    std::fclose(f);
    server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, STDOUT_FILENO);
      ::dup2(quiet, STDERR_FILENO);
      ::execl(program.c_str(), program.c_str(), "-n", "-u", "-c", config.c_str(), nullptr);
      ::_exit(127);
    }
  }
  void TearDown() override {
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
  }
  // The server takes a moment to listen.
  std::unique_ptr<Line> connect() {
    std::string error;
    for (int i = 0; i < 100; ++i) {
      OpenedLine opened = openRfc2217Line(hostPort, 2000);
      if (opened) return opened.take();
      error = opened.reason();
      ::poll(nullptr, 0, 30);
    }
    ADD_FAILURE() << error;
    return nullptr;
  }
};

TEST_F(RealServer, SpeedAndBytesReachTheDevice) {
  auto line = connect();
  ASSERT_TRUE(line);
  line->setBaud(19200);
  line->setModemControl(true, true);
  speed_t speed = 0;
  for (int i = 0; i < 100 && speed != B19200; ++i) {
    line->service(0);
    ::poll(nullptr, 0, 10);
    termios t{};
    tcgetattr(master, &t);
    speed = cfgetospeed(&t);
  }
  EXPECT_EQ(speed, speed_t{B19200});

  const Bytes sent = bytes({'P', 'G', IAC, 0x00, '\r', '\n'});
  for (const char c : sent) ASSERT_TRUE(line->writeByte(static_cast<std::uint8_t>(c)));
  Bytes got;
  for (int i = 0; i < 100 && got.size() < sent.size(); ++i) {
    line->service(0);
    if (!readable(master, 10)) continue;
    char buffer[64];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(hex(got), hex(sent));

  const Bytes answer = bytes({'0', '0', IAC, 0xF0, '\r', '\n'});
  ASSERT_EQ(::write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  EXPECT_EQ(hex(readLine(*line, answer.size())), hex(answer));
  EXPECT_FALSE(line->failed());
}

}  // namespace
}  // namespace kvr7
