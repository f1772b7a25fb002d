// The English line after a communication error says what happened: a peer that floods bytes that
// are no answer, and a wait broken off by SIGTERM, are not told as a silent programmer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "background_process.h"
#include "kvr7c_process.h"
#include "loopback_peer.h"

namespace kvr7::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

TEST(Kvr7cNoAnswer, BytesThatAreNoAnswerAreNamedAsSuch) {
  LoopbackPeer peer(LoopbackPeer::Floods);
  ASSERT_NE(peer.port, 0);
  const RunResult r = runKvr7c(
      RunRequest({"Q"}, {"KVR7_COM1=" + peer.address(), "KVR7_HINTS=1", "KVR7_CODEPAGE=utf-8"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: 通信エラ－：ケ－ブル、電源を確認してください\nCOM1 (" + peer.address() +
                       ", 9600 baud): bytes came that are no answer: 20 bytes without a line end "
                       "(\"\\x8F\\x8F\\x8F\\x8F\\x8F\\x8F\\x8F\\x8F\\x8F\\x8F\\x8F\\x8F\\x8F\\x8F"
                       "\\x8F\\x8F\"...); check that the programmer is set to the speed given "
                       "with -S and that nothing else sends on the line\n");
}

TEST(Kvr7cNoAnswer, AWaitBrokenOffBySigtermIsNamedAsSuch) {
  LoopbackPeer peer(LoopbackPeer::Silent);
  ASSERT_NE(peer.port, 0);
  TempDirectory dir("kvr7c_noanswer");
  const std::string log = (dir.path / "kvr7c.log").string();
  const std::pair<const char*, std::string> environment[] = {
      {"KVR7_COM1", peer.address()}, {"KVR7_HINTS", "1"}, {"KVR7_CODEPAGE", "utf-8"}};
  for (const auto& [name, value] : environment) ::setenv(name, value.c_str(), 1);
  BackgroundProcess kvr7c;
  ASSERT_TRUE(kvr7c.start({kKvr7c}, log));
  for (const auto& [name, value] : environment) ::unsetenv(name);
  // The banner comes once the signals are caught, just before the greeting waits.
  const auto started = Clock::now();
  while (readFile(log).find("Kavrin-7") == std::string::npos &&
         Clock::now() - started < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto signalled = Clock::now();
  const int status = kvr7c.stop(SIGTERM);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - signalled).count(), 5.0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  const std::string shown = readFile(log);
  EXPECT_THAT(shown, HasSubstr("COM1 (" + peer.address() +
                               ", 9600 baud): the wait for the programmer was broken off by "
                               "SIGTERM\n"));
  EXPECT_THAT(shown, Not(HasSubstr("within 33 s")));
}

// kvr7sim serves one client at a time: a second kvr7c hears of it at once, its line failed with
// the peer's close, and the English line says what to look at.
TEST(Kvr7cNoAnswer, ASecondClientOfABusySimulatorIsToldAtOnce) {
  BackgroundProcess simulator;
  ASSERT_TRUE(simulator.start({kKvr7sim, "--tcp", "127.0.0.1:0"}));
  const std::string listening = simulator.readLine(5000);
  ASSERT_EQ(listening.rfind("TCP ", 0), 0u) << listening;
  const std::string address = "tcp://" + listening.substr(4);
  const int first = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port =
      htons(static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
  ASSERT_EQ(::connect(first, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const auto started = Clock::now();
  const RunResult r =
      runKvr7c(RunRequest({"Q"}, {"KVR7_COM1=" + address, "KVR7_HINTS=1", "KVR7_CODEPAGE=utf-8"}));
  const double took = std::chrono::duration<double>(Clock::now() - started).count();
  ::close(first);
  EXPECT_EQ(r.status, 1);
  EXPECT_LT(took, 10.0);  // at once, not after the waiting limit of 33 s
  EXPECT_THAT(r.err, HasSubstr("COM1 (" + address + ", 9600 baud): the line has failed ("));
  EXPECT_THAT(r.err, HasSubstr("kvr7sim and most network serial servers serve one client at a "
                               "time"));
}

}  // namespace
}  // namespace kvr7::e2e
