// A program run in the background by an end-to-end test (kvr7sim, a network serial server), with
// its standard output going to a pipe that the test reads, or with both output streams going to
// a log file.  It runs in a session of its own and is stopped when the test ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/fd_reading.h"

namespace kvr7::e2e {

class BackgroundProcess {
 public:
  BackgroundProcess() = default;
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  ~BackgroundProcess() { stop(); }

  // Starts argv[0] with the arguments after it; logFile "" pipes its standard output here.
  bool start(const std::vector<std::string>& argv, const std::string& logFile = "") {
    int fds[2] = {-1, -1};
    if (logFile.empty() && pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int out =
          logFile.empty() ? fds[1] : ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      if (!logFile.empty()) dup2(out, STDERR_FILENO);
      if (logFile.empty()) ::close(fds[0]);
      ::close(out);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    if (logFile.empty()) {
      ::close(fds[1]);
      output_ = fds[0];
    }
    return pid_ > 0;
  }

  // One line of its output without the LF; what came when none ended within timeoutMs.
  std::string readLine(int timeoutMs) { return support::readLineFrom(output_, timeoutMs); }

  bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  // Ends it with the signal and returns its wait status (-1 when it was not running).
  int stop(int signal = SIGTERM) {
    int status = -1;
    if (pid_ > 0) {
      kill(pid_, signal);
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (output_ >= 0) ::close(output_);
    output_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;  // the read end of its standard output, when piped
};

}  // namespace kvr7::e2e
