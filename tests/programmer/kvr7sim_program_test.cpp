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

#include <cstdio>
#include <string>

namespace {

// Runs the built simulator as a child process and talks to it over a pseudo-terminal and over
// loopback TCP. A test first calls start, whose captured first output line shows that the program
// is up and, for TCP, names the port. It then sends commands through exchange and ends the child
// with stop, which also reaps it. The bad-option case goes through a shell instead, as that run
// ends by itself.
const std::string kProgram = std::string(KVR7_BINARY_DIR) + "/bin/kvr7sim";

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
    // Reached only when execv fails; _exit leaves the forked copy without running the test
    // process's exit handlers.
    _exit(127);
  }
  // With the parent's write end closed, a child that dies early gives end of file at once instead
  // of a 5 s wait.
  close(out[1]);
  Running r{pid, {}};
  char c;
  pollfd pfd{out[0], POLLIN, 0};
  while (poll(&pfd, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') r.firstLine += c;
  close(out[0]);
  return r;
}

int stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal gives -1, so a 0 shows that the program handled SIGTERM and exited itself.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string exchange(int fd, const std::string& command) {
  if (write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return {};
  std::string got;
  pollfd pfd{fd, POLLIN, 0};
  char c;
  // The 2 s limit restarts with each byte; on a timeout whatever has come so far is returned,
  // possibly nothing.
  while (got.find('\n') == std::string::npos && poll(&pfd, 1, 2000) > 0 && read(fd, &c, 1) == 1) {
    got += c;
  }
  return got;
}

class Kvr7simProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kProgram.c_str(), X_OK) != 0) GTEST_SKIP() << kProgram << " is not built";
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
  // Raw mode keeps the terminal layer from translating the CR and LF that the answers are compared
  // with.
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
  // The second round shows that serving goes on after a client has closed.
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

TEST_F(Kvr7simProgram, RejectsUnknownOptions) {
  const std::string command = kProgram + " --pty --sim colour=red 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char text[256] = {};
  const std::size_t n = fread(text, 1, sizeof text - 1, p);
  EXPECT_NE(std::string(text, n).find("colour"), std::string::npos);
  // pclose returns a wait status, from which the exit code must be extracted.
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 2);
}

}  // namespace
