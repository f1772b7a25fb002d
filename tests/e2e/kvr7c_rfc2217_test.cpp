// kvr7c through a real network serial server: ser2net on the loopback address in front of the
// pseudo-terminal that kvr7sim serves.  A pseudo-terminal has no modem lines, so the port is
// wired with cts=ignore, as a 3-wire cable behind such a server would be.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "background_process.h"
#include "kvr7c_process.h"
#include "tests/support/loopback_listener.h"

namespace kvr7::e2e {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::string findSer2net() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

// Whether something listens on 127.0.0.1:port, from the kernel's socket table, so that no trial
// connection makes the server open the device before the real one comes.
bool listening(int port) {
  std::ifstream table("/proc/net/tcp");
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", static_cast<unsigned>(port));
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;  // 0A: LISTEN
  }
  return false;
}

// The main job with a read-back: the device is programmed and compared from the HEX file, then
// the buffer is cleared and filled from the device again before it is saved, so the saved file
// holds what reached the device.
const std::vector<std::string> kJob = {"T0D",
                                       "BS0",
                                       "C",
                                       "LHdata/sample.hex",
                                       "B",
                                       "P0,7FFF",
                                       "V0,7FFF",
                                       "C",
                                       "R0,7FFF",
                                       "D7F00,7F1F",
                                       "SBout.bin,0,7FFF",
                                       "SSout.s,0,FF",
                                       "Q"};

RunResult runJob(const fs::path& dir, const std::string& com1) {
  fs::create_directories(dir / "data");
  fs::copy_file(kSourceDir + "/data/sample.hex", dir / "data/sample.hex",
                fs::copy_options::overwrite_existing);
  RunRequest request(kJob, {"KVR7_COM1=" + com1, "KVR7_CODEPAGE=932"});
  request.directory = dir.string();
  return runKvr7c(request);
}

// ser2net on a free loopback port in front of the pseudo-terminal of a kvr7sim of its own.
struct ServedSimulator {
  // Starts both; ready() tells whether they run and the server listens.
  explicit ServedSimulator(const fs::path& dir) {
    const std::string ser2net = findSer2net();
    if (ser2net.empty()) return;
    if (!sim.start({kKvr7sim, "--pty"})) return;
    const std::string announced = sim.readLine(10'000);
    if (announced.rfind("PTY /", 0) != 0) return;
    port = support::freeLoopbackPort();
    const fs::path config = dir / "ser2net.yaml";
    std::ofstream(config) << "connection: &kvr7\n"
                          << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                          << "  connector: serialdev," << announced.substr(4) << ",9600n81,local\n";
    log = dir / "ser2net.log";
    if (!server.start({ser2net, "-n", "-d", "-u", "-c", config.string()}, log.string())) return;
    for (int i = 0; i < 250 && !listening(port) && server.running(); ++i) ::poll(nullptr, 0, 20);
  }
  bool ready() const { return port != 0 && listening(port); }
  std::string address() const { return "rfc2217://127.0.0.1:" + std::to_string(port); }
  BackgroundProcess sim, server;
  int port = 0;
  fs::path log;
};

TEST(Kvr7cOverANetworkSerialServer, GreetsProgramsAndSavesAsOnTheBuiltInSimulator) {
  if (findSer2net().empty())
    GTEST_SKIP() << "ser2net is not installed (scripts/setup.sh installs it)";
  ASSERT_EQ(::access(kKvr7sim.c_str(), X_OK), 0) << kKvr7sim << " is not built";
  TempDirectory dir{"kvr7c_rfc2217"};
  ASSERT_FALSE(dir.path.empty());
  ServedSimulator served(dir.path);
  ASSERT_TRUE(served.ready()) << readFile(served.log);
  BackgroundProcess& server = served.server;
  const fs::path log = served.log;
  const int port = served.port;

  const RunResult r =
      runJob(dir.path / "served", "rfc2217://127.0.0.1:" + std::to_string(port) + "?cts=ignore");
  ASSERT_EQ(r.status, 0) << r.err << "\n...\n"
                         << r.out.substr(r.out.size() - std::min<std::size_t>(r.out.size(), 400));
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("SYSTEM ROM ver"));
  EXPECT_THAT(r.out, HasSubstr("*Compare device\n"));
  EXPECT_THAT(r.out, HasSubstr("07F00 "));

  // The same job on the in-process simulator: the same texts, and the same files.
  const RunResult reference = runJob(dir.path / "built-in", "sim");
  ASSERT_EQ(reference.status, 0) << reference.err;
  EXPECT_EQ(r.out, reference.out);
  const std::string saved = readFile(dir.path / "served/out.bin");
  EXPECT_EQ(saved.size(), 0x8000u);
  EXPECT_EQ(saved.substr(0, 16), "Kavrin-7 sample ");
  EXPECT_TRUE(saved == readFile(dir.path / "built-in/out.bin")) << "the saved images differ";
  EXPECT_EQ(readFile(dir.path / "served/out.s"), readFile(dir.path / "built-in/out.s"));
  EXPECT_TRUE(server.running()) << readFile(log);
}

// The server going away in the middle of a long operation is a line that failed for good: the
// operation ends at once with the communication error and the line's reason, not after a waiting
// limit.
TEST(Kvr7cOverANetworkSerialServer, AServerThatGoesAwayEndsTheOperationAtOnce) {
  const std::string ser2net = findSer2net();
  if (ser2net.empty()) GTEST_SKIP() << "ser2net is not installed (scripts/setup.sh installs it)";
  TempDirectory dir{"kvr7c_rfc2217_gone"};
  ASSERT_FALSE(dir.path.empty());
  BackgroundProcess sim;
  ASSERT_TRUE(sim.start({kKvr7sim, "--pty", "--sim", "device=27C040,timing=realistic"}));
  const std::string announced = sim.readLine(10'000);
  ASSERT_EQ(announced.rfind("PTY /", 0), 0u) << announced;
  const int port = support::freeLoopbackPort();
  ASSERT_NE(port, 0);
  const fs::path config = dir.path / "ser2net.yaml";
  std::ofstream(config) << "connection: &kvr7\n"
                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                        << "  connector: serialdev," << announced.substr(4) << ",9600n81,local\n";
  const fs::path log = dir.path / "ser2net.log";
  BackgroundProcess server;
  ASSERT_TRUE(server.start({ser2net, "-n", "-d", "-u", "-c", config.string()}, log.string()));
  for (int i = 0; i < 250 && !listening(port) && server.running(); ++i) ::poll(nullptr, 0, 20);
  ASSERT_TRUE(listening(port)) << "ser2net does not listen on " << port << ":\n" << readFile(log);

  std::thread stopper([&server] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    server.stop(SIGKILL);
  });
  const auto started = std::chrono::steady_clock::now();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const RunResult r = runKvr7c(RunRequest(
      {"P", "Q"}, {"KVR7_COM1=rfc2217://" + address + "?cts=ignore", "KVR7_CODEPAGE=utf-8"}));
  const auto took = std::chrono::steady_clock::now() - started;
  stopper.join();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("通信エラ－"));
  EXPECT_THAT(r.err, HasSubstr("COM1: " + address + ": connection closed"));
  EXPECT_LT(took, std::chrono::milliseconds(4500)) << r.err;
}

// A pseudo-terminal behind the server has no CTS: without ?cts=ignore nothing can be sent, and
// the English line after the report says what the wiring needs (the server takes one
// connection at a time).
TEST(Kvr7cOverANetworkSerialServer, CtsLowFromTheStartIsExplainedWithCtsIgnore) {
  if (findSer2net().empty())
    GTEST_SKIP() << "ser2net is not installed (scripts/setup.sh installs it)";
  ASSERT_EQ(::access(kKvr7sim.c_str(), X_OK), 0) << kKvr7sim << " is not built";
  TempDirectory dir{"kvr7c_rfc2217"};
  ASSERT_FALSE(dir.path.empty());
  ServedSimulator served(dir.path);
  ASSERT_TRUE(served.ready()) << readFile(served.log);
  const RunResult r = runKvr7c(
      RunRequest({"Q"}, {"KVR7_COM1=" + served.address(), "KVR7_CODEPAGE=utf-8", "KVR7_HINTS=1"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("ERROR: 通信エラ－：ケ－ブル、電源を確認してください\nCOM1 (" +
                               served.address() + ", 9600 baud): "));
  EXPECT_THAT(r.err, HasSubstr("a 3-wire cable or a pseudo-terminal behind it needs ?cts=ignore (" +
                               served.address() + "?cts=ignore)"));
}

}  // namespace
}  // namespace kvr7::e2e
