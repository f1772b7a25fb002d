// The built kvr7sim program on a pseudo-terminal and on a TCP port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/fd_reading.h"
#include "tests/support/file_contents.h"
#include "tests/support/loopback_listener.h"

namespace {

const std::string kProgram = std::string(KVR7_BINARY_DIR) + "/bin/kvr7sim";

// pid stays -1 when nothing was started. The tests check firstLine before they use pid, since kill
// with -1 signals every process the caller may signal.
struct Running {
  pid_t pid = -1;
  std::string firstLine;
};

Running start(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kProgram.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves out the exit handlers and the stdio buffers
    // copied from the test process.
    _exit(127);
  }
  // With the parent's copy of the write end closed, a program that dies early shows as end of file
  // instead of a wait for the full 5 s.
  close(out[1]);
  Running r{pid, kvr7::support::readLineFrom(out[0], 5000)};
  close(out[0]);
  return r;
}

// Gives the exit code, or -1 when the signal itself ended the program, so a result of 0 shows that
// it caught SIGTERM and finished by its own means.
int stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads one byte at a time and stops at LF, so whatever follows the answer stays for the next
// read. Silence for 2 s ends the wait and returns what came; an expected empty answer therefore
// costs 2 s.
std::string exchange(int fd, const std::string& command) {
  if (write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return {};
  std::string got;
  pollfd pfd{fd, POLLIN, 0};
  char c;
  while (got.find('\n') == std::string::npos && poll(&pfd, 1, 2000) > 0 && read(fd, &c, 1) == 1) {
    got += c;
  }
  return got;
}

// Opens the pty behind link raw at the given speed.
int openClient(const std::string& link, speed_t speed) {
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
  const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, speed);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

// Reads until count bytes came or nothing came for 2 s.
std::string readBytes(int fd, std::size_t count) {
  return kvr7::support::readFrom(fd, count, 2000);
}

using kvr7::support::readFile;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class Kvr7simProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kProgram.c_str(), X_OK), 0) << kProgram << " is not built";
  }
};

TEST_F(Kvr7simProgram, ServesOnAPseudoTerminalUntilSigterm) {
  const std::string link = "/tmp/kvr7sim-test-" + std::to_string(getpid());
  const Running sim = start({"--pty", "--link", link, "--sim", "rom=9.87"});
  ASSERT_EQ(sim.firstLine.rfind("PTY /dev/", 0), 0u) << sim.firstLine;
  const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B9600);
  tcsetattr(fd, TCSANOW, &t);
  EXPECT_EQ(exchange(fd, "VR\r\n"), "00:9.87\r\n");
  cfsetspeed(&t, B19200);
  tcsetattr(fd, TCSANOW, &t);
  EXPECT_EQ(exchange(fd, "ON\r\n"), "");  // another speed: no answer
  close(fd);
  EXPECT_EQ(stop(sim.pid), 0);
  EXPECT_NE(access(link.c_str(), F_OK), 0);  // the link is gone
}

TEST_F(Kvr7simProgram, ServesOneTcpConnectionAtATime) {
  const Running sim = start({"--tcp", "127.0.0.1:0"});
  ASSERT_EQ(sim.firstLine.rfind("TCP 127.0.0.1:", 0), 0u) << sim.firstLine;
  const int port = std::stoi(sim.firstLine.substr(sim.firstLine.rfind(':') + 1));
  // The second round shows that the program takes a new connection after the first has closed.
  for (int round = 0; round < 2; ++round) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(exchange(fd, "ON\r\n"), "00\r\n") << round;
    close(fd);
  }
  EXPECT_EQ(stop(sim.pid), 0);
}

// A client that connects while another is served is closed at once rather than left in the
// backlog unanswered; the one being served goes on undisturbed.
TEST_F(Kvr7simProgram, ASecondTcpClientIsClosedAtOnceWhileTheFirstIsServed) {
  const Running sim = start({"--tcp", "127.0.0.1:0"});
  ASSERT_EQ(sim.firstLine.rfind("TCP 127.0.0.1:", 0), 0u) << sim.firstLine;
  const int port = std::stoi(sim.firstLine.substr(sim.firstLine.rfind(':') + 1));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int first = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(first, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The answer proves that the first client is being served before the second connects.
  EXPECT_EQ(exchange(first, "ON\r\n"), "00\r\n");
  const int second = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(second, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  pollfd pfd{second, POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 5000), 1);  // the close comes at once, not a time-out later
  char c = 0;
  // 0 is an orderly close and -1 a reset; 1 would mean that a byte was sent.
  EXPECT_LE(read(second, &c, 1), 0);  // closed (or reset), with no byte sent
  close(second);
  EXPECT_EQ(exchange(first, "VR\r\n"), "00:1.20\r\n");
  close(first);
  EXPECT_EQ(stop(sim.pid), 0);
}

// An IPv6 address is given and shown in brackets, as kvr7c takes it after tcp://.
TEST_F(Kvr7simProgram, ListensOnAnIpv6AddressInBrackets) {
  // A throwaway listener tries the IPv6 loopback; port 0 means that it could not be had.
  if (kvr7::support::LoopbackListener(1, kvr7::support::LoopbackListener::Ipv6).port == 0) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  sockaddr_in6 loopback{};
  loopback.sin6_family = AF_INET6;
  loopback.sin6_addr = in6addr_loopback;
  const Running sim = start({"--tcp", "[::1]:0"});
  ASSERT_EQ(sim.firstLine.rfind("TCP [::1]:", 0), 0u) << sim.firstLine;
  // The address has colons of its own, so only the last one, after the bracket, leads to the port.
  loopback.sin6_port = htons(
      static_cast<std::uint16_t>(std::stoi(sim.firstLine.substr(sim.firstLine.rfind(':') + 1))));
  const int fd = socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  EXPECT_EQ(exchange(fd, "ON\r\n"), "00\r\n");
  close(fd);
  EXPECT_EQ(stop(sim.pid), 0);
}

TEST_F(Kvr7simProgram, LogsCommandsAndTracesTheLine) {
  const std::string base = "/tmp/kvr7sim-rec-" + std::to_string(getpid());
  // The trace file comes from --trace or, without it, from KVR7_TRACE.
  for (const bool fromEnvironment : {false, true}) {
    SCOPED_TRACE(fromEnvironment ? "KVR7_TRACE" : "--trace");
    std::vector<std::string> args{"--pty", "--link", base + ".pty", "--log", base + ".log"};
    if (fromEnvironment) {
      setenv("KVR7_TRACE", (base + ".trace").c_str(), 1);
    } else {
      args.insert(args.end(), {"--trace", base + ".trace"});
    }
    const Running sim = start(args);
    // The program got its copy of the environment at fork. The variable is unset before the next
    // assertion, so that a failure cannot leave it to later tests.
    unsetenv("KVR7_TRACE");
    ASSERT_EQ(sim.firstLine.rfind("PTY ", 0), 0u) << sim.firstLine;
    const int fd = openClient(base + ".pty", B9600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "BP9600\r\n"), "00\r\n");
    EXPECT_EQ(exchange(fd, "OF\r\n"), "");
    close(fd);
    // The files are read only after the program has ended, when all it writes is in them.
    EXPECT_EQ(stop(sim.pid), 0);
    // The log holds the commands without CR LF and without answers. The second round expects the
    // same text, so an old log is replaced, not extended.
    EXPECT_EQ(readFile(base + ".log"), "BP9600\nOF\n");
    const std::string trace = readFile(base + ".trace");
    EXPECT_NE(trace.find("programmer speed 9600\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("PC speed 9600\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" PC> 42 50 39 36 30 30 0D 0A "), std::string::npos) << trace;
    EXPECT_NE(trace.find(" PC< 30 30 0D 0A "), std::string::npos) << trace;
    EXPECT_NE(trace.find(" PC> 4F 46 0D 0A "), std::string::npos) << trace;
  }
  // The .pty link needs no unlink: the program removes it when it stops.
  for (const char* suffix : {".log", ".trace"}) unlink((base + suffix).c_str());
}

TEST_F(Kvr7simProgram, RealisticTimingPacesBothDirections) {
  const std::string link = "/tmp/kvr7sim-paced-" + std::to_string(getpid());
  // baud must match the B19200 of the client below, since a client at another speed gets no
  // answer.
  const Running sim = start({"--pty", "--link", link, "--sim", "timing=realistic,baud=19200"});
  ASSERT_EQ(sim.firstLine.rfind("PTY ", 0), 0u) << sim.firstLine;
  const int fd = openClient(link, B19200);
  ASSERT_GE(fd, 0);
  // 2048 bytes at 19200 baud take 1.07 s, whichever way they go.
  auto begin = std::chrono::steady_clock::now();
  // Addresses 0 to 7FF are 2048 bytes. At 10 bits each that is 20480 bits, and 20480 / 19200 gives
  // 1.067 s, just above the lower limits checked here.
  ASSERT_EQ(write(fd, "SB0,7FF\r\n", 9), 9);
  EXPECT_EQ(readBytes(fd, 2048), std::string(2048, '\xFF'));
  const double saved = secondsSince(begin);
  EXPECT_GT(saved, 1.06);
  EXPECT_LT(saved, 1.8);  // generous: other work may share the machine

  EXPECT_EQ(exchange(fd, "LB2048\r\n"), "01\r\n");
  begin = std::chrono::steady_clock::now();
  const std::string data(2048, 'A');
  ASSERT_EQ(write(fd, data.data(), data.size()), 2048);  // the pty holds what is not taken yet
  // 00 comes after the last data byte has been taken in, so it marks the end of the load.
  EXPECT_EQ(readBytes(fd, 4), "00\r\n");
  const double loaded = secondsSince(begin);
  EXPECT_GT(loaded, 1.05);
  EXPECT_LT(loaded, 1.8);
  close(fd);
  EXPECT_EQ(stop(sim.pid), 0);
}

TEST_F(Kvr7simProgram, OutputWaitsForAClientThatReadsLate) {
  const std::string link = "/tmp/kvr7sim-late-" + std::to_string(getpid());
  const Running sim = start({"--pty", "--link", link});
  ASSERT_EQ(sim.firstLine.rfind("PTY ", 0), 0u) << sim.firstLine;
  const int fd = openClient(link, B9600);
  ASSERT_GE(fd, 0);
  // Addresses 0 to 1FFFF are 0x20000, or 131072, bytes.
  ASSERT_EQ(write(fd, "SB0,1FFFF\r\n", 11), 11);
  poll(nullptr, 0, 300);  // far more than the pty holds piles up meanwhile
  const std::string got = readBytes(fd, 0x20000);
  // Size and content are checked apart, so a failure prints a number, not 131072 bytes.
  EXPECT_EQ(got.size(), 0x20000u);
  EXPECT_EQ(got.find_first_not_of('\xFF'), std::string::npos);
  // A surplus byte of the dump would stand before 00 and fail this.
  EXPECT_EQ(exchange(fd, "ON\r\n"), "00\r\n");
  close(fd);
  EXPECT_EQ(stop(sim.pid), 0);
}

TEST_F(Kvr7simProgram, UnwritableTraceOrLogIsReported) {
  for (const char* option : {"--trace", "--log"}) {
    // 2>&1 brings the error text into the pipe, which popen connects to standard output only.
    const std::string command = kProgram + " --pty " + option + " /nonexistent-dir/record.txt 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char text[256] = {};
    const std::size_t n = fread(text, 1, sizeof text - 1, p);
    EXPECT_EQ(std::string(text, n),
              "kvr7sim: /nonexistent-dir/record.txt: No such file or directory\n")
        << option;
    // pclose returns a wait status, so the exit code must be taken out of it: 1 for a file that
    // cannot be opened, 2 for a bad option in the next test.
    EXPECT_EQ(WEXITSTATUS(pclose(p)), 1) << option;
  }
}

TEST_F(Kvr7simProgram, RejectsUnknownOptions) {
  const std::string command = kProgram + " --pty --sim colour=red 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char text[256] = {};
  const std::size_t n = fread(text, 1, sizeof text - 1, p);
  // Only the offending name is looked for, which leaves the wording of the message free.
  EXPECT_NE(std::string(text, n).find("colour"), std::string::npos);
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 2);
}

}  // namespace
