// kvr7sim's serving on Windows, in process: the simulated programmer on a Winsock TCP port, one
// client at a time, ended by the console's Ctrl-C as the program is.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/clock/windows/handle_wait_handle.h"
#include "platform/clock/windows/wake_event.h"
#include "programmer/programmer.h"
#include "programmer/sim_options.h"
#include "programmer/sim_trace.h"
#include "sim_server/serve_loop.h"
#include "sim_server/server_arguments.h"
#include "tests/support/file_contents.h"
#include "tests/support/loopback_listener.h"

namespace {

using namespace std::chrono_literals;

// A blocking client socket on host ("127.0.0.1", "::1") and port whose reads give up after 5 s;
// INVALID_SOCKET when it cannot connect.
SOCKET connectTo(const char* host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0) return INVALID_SOCKET;
  SOCKET s = socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
  const DWORD timeoutMs = 5000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
             sizeof timeoutMs);
  if (connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
    closesocket(s);
    s = INVALID_SOCKET;
  }
  freeaddrinfo(found);
  return s;
}

SOCKET connectTo(int port) {
  return connectTo("127.0.0.1", port);
}

// A client of a serving that was just started on its thread: it may not listen yet.
SOCKET connectWhenListening(int port, const char* host = "127.0.0.1") {
  SOCKET s = connectTo(host, port);
  for (int tries = 0; s == INVALID_SOCKET && tries < 100; ++tries) {
    std::this_thread::sleep_for(50ms);
    s = connectTo(host, port);
  }
  return s;
}

// Sends command and reads until a line end came, or the peer closed, or 5 s passed quietly.
std::string exchange(SOCKET s, const std::string& command) {
  if (send(s, command.data(), static_cast<int>(command.size()), 0) !=
      static_cast<int>(command.size())) {
    return "(not sent)";
  }
  std::string got;
  char c = 0;
  while (got.find('\n') == std::string::npos && recv(s, &c, 1, 0) == 1) got += c;
  return got;
}

// Reads until count bytes came, or the peer closed, or 5 s passed quietly.
std::string readBytes(SOCKET s, std::size_t count) {
  std::string got;
  char buffer[4096];
  while (got.size() < count) {
    const int n = recv(s, buffer, static_cast<int>(sizeof buffer), 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// True when the peer has closed the connection (or reset it) with nothing sent: a read finds
// its end within 5 s instead of a byte or the time-out.
bool closedByPeer(SOCKET s) {
  char c = 0;
  const int n = recv(s, &c, 1, 0);
  return n == 0 || (n == SOCKET_ERROR && WSAGetLastError() != WSAETIMEDOUT);
}

// The serving of kvr7sim on its own thread, as runSimServer sets it up.
class SimServerWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ending_ = kvr7::sim::prepareServing(); }

  void SetUp() override {
    ASSERT_TRUE(ending_.valid());
    ResetEvent(kvr7::handleOfWaitHandle(ending_));  // a test before may have ended its serving
  }

  void TearDown() override {
    if (thread_.joinable()) {
      endServing();
      thread_.join();
    }
  }

  // Serves on hostPort (default: a free loopback port, in port_) with the simulator's options.
  void startServing(const std::string& options = "", const std::string& hostPort = "") {
    kvr7::SimOptions parsed;
    std::string error;
    ASSERT_TRUE(kvr7::parseSimOptions(options, parsed, error)) << error;
    port_ = kvr7::support::freeLoopbackPort();
    ASSERT_NE(port_, 0);
    programmer_ = std::make_unique<kvr7::sim::Programmer>(parsed, clock_.nowUs());
    const std::string where = hostPort.empty() ? "127.0.0.1:" + std::to_string(port_) : hostPort;
    std::promise<int> status;
    status_ = status.get_future();
    thread_ = std::thread([this, where, status = std::move(status)]() mutable {
      const kvr7::sim::ServedProgrammer served{*programmer_, clock_, ending_, trace_.get()};
      status.set_value(kvr7::sim::serveOnTcp(served, where));
    });
  }

  // What the console's control handler does.
  void endServing() {
    SetEvent(kvr7::handleOfWaitHandle(ending_));
    kvr7::wakeWaiters();
  }

  // The serving's exit status once it has ended (-1 when it did not within 20 s).
  int endedStatus() {
    if (!thread_.joinable() || status_.wait_for(20s) != std::future_status::ready) return -1;
    thread_.join();
    return status_.get();
  }

  static kvr7::WaitHandle ending_;
  kvr7::RealClock clock_;
  std::unique_ptr<kvr7::sim::LineTrace> trace_;
  std::unique_ptr<kvr7::sim::Programmer> programmer_;
  std::thread thread_;
  std::future<int> status_;
  int port_ = 0;
};

kvr7::WaitHandle SimServerWindows::ending_;

// One client at a time: a second one is closed at once while the first goes on undisturbed, and
// a client that connects the moment the served one has closed is the next one served.
TEST_F(SimServerWindows, ServesOneClientAtATimeAndTakesTheNextAfterAClose) {
  startServing("rom=9.87");
  SOCKET first = connectWhenListening(port_);
  ASSERT_NE(first, INVALID_SOCKET);
  EXPECT_EQ(exchange(first, "VR\r\n"), "00:9.87\r\n");
  const SOCKET second = connectTo(port_);
  ASSERT_NE(second, INVALID_SOCKET);
  EXPECT_TRUE(closedByPeer(second));
  closesocket(second);
  EXPECT_EQ(exchange(first, "ON\r\n"), "00\r\n");
  for (int round = 0; round < 3; ++round) {
    closesocket(first);
    first = connectTo(port_);
    ASSERT_NE(first, INVALID_SOCKET) << round;
    EXPECT_EQ(exchange(first, "ON\r\n"), "00\r\n") << round;
  }
  closesocket(first);
  endServing();
  EXPECT_EQ(endedStatus(), 0);
}

// A client that connects while the one before it is leaving, its last bytes not yet taken in
// (realistic timing takes them at the line speed), waits for them and is served next.
TEST_F(SimServerWindows, AClientAfterOneLeavingWithBytesUnreadIsServedNext) {
  startServing("timing=realistic,baud=19200");
  const SOCKET first = connectWhenListening(port_);
  ASSERT_NE(first, INVALID_SOCKET);
  EXPECT_EQ(exchange(first, "LB2048\r\n"), "01\r\n");
  const std::string data(2048, 'A');  // 1.07 s of the line
  ASSERT_EQ(send(first, data.data(), static_cast<int>(data.size()), 0), 2048);
  closesocket(first);
  const SOCKET next = connectTo(port_);
  ASSERT_NE(next, INVALID_SOCKET);
  EXPECT_EQ(exchange(next, "ON\r\n"), "00\r\n");
  closesocket(next);
}

// The trace has the connections, the client turned away and the bytes both ways, in lines of
// their own (no line end of the C runtime's text mode).
TEST_F(SimServerWindows, TracesConnectionsAndBytes) {
  const std::string path = "sim-server-trace-" + std::to_string(GetCurrentProcessId()) + ".txt";
  std::string error;
  auto file = kvr7::sim::createRecordFile(path, error);
  ASSERT_TRUE(file) << error;
  trace_ = std::make_unique<kvr7::sim::LineTrace>(std::move(file), clock_.nowUs());
  startServing();
  const SOCKET first = connectWhenListening(port_);
  ASSERT_NE(first, INVALID_SOCKET);
  EXPECT_EQ(exchange(first, "ON\r\n"), "00\r\n");
  const SOCKET second = connectTo(port_);
  EXPECT_TRUE(closedByPeer(second));
  closesocket(second);
  closesocket(first);
  endServing();
  EXPECT_EQ(endedStatus(), 0);
  trace_.reset();
  const std::string trace = kvr7::support::readFile(path);
  std::remove(path.c_str());
  EXPECT_NE(trace.find(" connection opened\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" PC> 4F 4E 0D 0A "), std::string::npos) << trace;
  EXPECT_NE(trace.find(" PC< 30 30 0D 0A "), std::string::npos) << trace;
  EXPECT_NE(trace.find(" connection from 127.0.0.1:"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" turned away: another client is served\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" connection closed\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find('\r'), std::string::npos) << trace;
}

// With realistic timing the answers go out at the line speed: 2048 bytes at 19200 baud take
// 1.07 s (the bound above is generous: other work may share the machine).
TEST_F(SimServerWindows, RealisticTimingPacesTheAnswers) {
  startServing("timing=realistic,baud=19200");
  const SOCKET client = connectWhenListening(port_);
  ASSERT_NE(client, INVALID_SOCKET);
  const std::string command = "SB0,7FF\r\n";
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(send(client, command.data(), static_cast<int>(command.size()), 0), 9);
  EXPECT_EQ(readBytes(client, 2048), std::string(2048, '\xFF'));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_GT(seconds, 1.05);
  EXPECT_LT(seconds, 4.0);
  EXPECT_EQ(exchange(client, "ON\r\n"), "00\r\n");
  closesocket(client);
}

// A client that reads late gets everything: output the socket does not take holds the programmer
// until the socket says it has room again.  (Under wine a socket takes all that is sent at once,
// so there this shows only that nothing is lost.)
TEST_F(SimServerWindows, OutputWaitsForAClientThatReadsLate) {
  startServing();
  const SOCKET client = connectWhenListening(port_);
  ASSERT_NE(client, INVALID_SOCKET);
  const std::string command = "SB0,7FFFF\r\n";  // 512 KB, more than a socket's buffers hold
  ASSERT_EQ(send(client, command.data(), static_cast<int>(command.size()), 0), 11);
  std::this_thread::sleep_for(300ms);
  const std::string got = readBytes(client, 0x80000);
  EXPECT_EQ(got.size(), 0x80000u);
  EXPECT_EQ(got.find_first_not_of('\xFF'), std::string::npos);
  EXPECT_EQ(exchange(client, "ON\r\n"), "00\r\n");
  closesocket(client);
}

// An IPv6 address is given and shown in brackets, as kvr7c takes it after tcp://.
TEST_F(SimServerWindows, ListensOnAnIpv6AddressInBrackets) {
  const int port = kvr7::support::LoopbackListener(1, kvr7::support::LoopbackListener::Ipv6).port;
  if (port == 0) GTEST_SKIP() << "no IPv6 loopback here";
  startServing("", "[::1]:" + std::to_string(port));
  const SOCKET client = connectWhenListening(port, "::1");
  ASSERT_NE(client, INVALID_SOCKET);
  EXPECT_EQ(exchange(client, "ON\r\n"), "00\r\n");
  closesocket(client);
}

// A port that another socket holds is not shared: the serving says why and ends with 1.
TEST_F(SimServerWindows, APortInUseEndsTheServingWithStatusOne) {
  const kvr7::support::LoopbackListener holder(1);
  ASSERT_NE(holder.port, 0);
  startServing("", holder.hostPort());
  EXPECT_EQ(endedStatus(), 1);
}

// Windows has no pseudo-terminals: --pty is refused by name (and the program ends with 2).
TEST(SimServerArgumentsWindows, ThePtyModeIsRefusedByName) {
  EXPECT_STREQ(kvr7::sim::ptyServingRefusal(),
               "--pty is not available on Windows; use --tcp HOST:PORT");
  for (const char* other : {"", "--tcp"}) {
    const char* argv[] = {"kvr7sim", "--pty", other, "127.0.0.1:0"};
    const int argc = other[0] == '\0' ? 2 : 4;
    kvr7::sim::ServerArguments arguments;
    EXPECT_FALSE(kvr7::sim::parseServerArguments(argc, const_cast<char**>(argv), arguments))
        << other;
  }
  const char* tcp[] = {"kvr7sim", "--tcp", "127.0.0.1:0"};
  kvr7::sim::ServerArguments arguments;
  EXPECT_TRUE(kvr7::sim::parseServerArguments(3, const_cast<char**>(tcp), arguments));
}

// Ctrl-C ends the serving as SIGINT does on POSIX: the connection is closed and the status is 0.
// The test has a console of its own for it, so that the event reaches no other program.
TEST_F(SimServerWindows, CtrlCEndsTheServingAndClosesTheConnection) {
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  startServing();
  const SOCKET client = connectWhenListening(port_);
  ASSERT_NE(client, INVALID_SOCKET);
  EXPECT_EQ(exchange(client, "ON\r\n"), "00\r\n");  // served, and now silent
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  EXPECT_EQ(endedStatus(), 0);
  EXPECT_TRUE(closedByPeer(client));
  closesocket(client);
}

}  // namespace
