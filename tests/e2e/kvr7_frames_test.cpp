// kvr7 on a pseudo-terminal that answers the cursor position request as a terminal that draws
// East Asian Ambiguous characters two columns wide, one that draws them one column wide, or not at
// all: the frames the program draws follow its measurement (or KVR7_FRAMES).
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace kvr7::test {
namespace {

const std::string kKvr7Binary = std::string(KVR7_BINARY_DIR) + "/bin/kvr7";

struct Kvr7Run {
  std::string output;
  int status = -1;
};

// Runs kvr7 on the built-in simulator until its main menu is up, answering the position request
// with answer (none when empty), then quits with F10 and Y.
Kvr7Run runKvr7(const std::string& answer, const std::string& frames) {
  Kvr7Run run;
  int master = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("KVR7_COM1", "sim", 1);
    setenv("KVR7_CODEPAGE", "utf-8", 1);
    setenv("TERM", "xterm", 1);
    if (!frames.empty()) setenv("KVR7_FRAMES", frames.c_str(), 1);
    execl(kKvr7Binary.c_str(), "kvr7", nullptr);
    _exit(127);
  }
  bool answered = false, quitting = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      run.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (!answered && !answer.empty() && run.output.find("\x1b[6n") != std::string::npos) {
      answered = true;
      EXPECT_EQ(write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    }
    if (!quitting && run.output.find("F10") != std::string::npos) {
      quitting = true;
      EXPECT_EQ(write(master, "\x1b[21~", 5), 5);
    }
    if (quitting && run.output.find("(Y/N)") != std::string::npos) {
      EXPECT_EQ(write(master, "y", 1), 1);
      quitting = false;
      answered = true;
    }
  }
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  close(master);
  return run;
}

// The main menu's frame: its top left corner and the line after the title.
bool drawsUnicodeFrames(const std::string& out) {
  return out.find("┌") != std::string::npos && out.find("────") != std::string::npos;
}
bool drawsAsciiFrames(const std::string& out) {
  return out.find("----") != std::string::npos && out.find("┌") == std::string::npos &&
         out.find("────") == std::string::npos;
}

TEST(Kvr7Frames, FollowTheTerminalsWidthOfAmbiguousCharacters) {
  ASSERT_EQ(access(kKvr7Binary.c_str(), X_OK), 0) << "kvr7 is not built";
  const Kvr7Run wide = runKvr7("\x1b[1;3R", "");
  EXPECT_TRUE(drawsAsciiFrames(wide.output)) << "wide terminal";
  const Kvr7Run narrow = runKvr7("\x1b[1;2R", "");
  EXPECT_TRUE(drawsUnicodeFrames(narrow.output)) << "narrow terminal";
  const Kvr7Run silent = runKvr7("", "");
  EXPECT_TRUE(drawsUnicodeFrames(silent.output)) << "no answer";
  const Kvr7Run byHand = runKvr7("\x1b[1;3R", "unicode");
  EXPECT_TRUE(drawsUnicodeFrames(byHand.output)) << "KVR7_FRAMES=unicode";
  EXPECT_EQ(byHand.output.find("\x1b[6n"), std::string::npos) << "measured although chosen";
  for (const Kvr7Run* r : {&wide, &narrow, &silent, &byHand}) EXPECT_EQ(r->status, 0);
}

}  // namespace
}  // namespace kvr7::test
