// kvr7c in a terminal of its own: a pseudo-terminal as its controlling terminal, what it wrote
// so far, keys typed into it and signals sent to it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "kvr7c_process.h"

namespace kvr7::e2e {

// kvr7c on a pseudo-terminal: what it wrote so far, and keys typed into it.
class TerminalSession {
 public:
  // environment: further NAME=VALUE entries (KVR7_TRACE=..., another KVR7_COM1=...);
  // directory: where it runs ("" the test's own).
  explicit TerminalSession(const std::string& simOptions,
                           const std::vector<std::string>& environment = {},
                           const std::vector<std::string>& arguments = {},
                           const std::string& directory = "") {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (!directory.empty() && ::chdir(directory.c_str()) != 0) _exit(126);
      setenv("KVR7_COM1", "sim", 1);
      setenv("KVR7_CODEPAGE", "932", 1);
      setenv("KVR7_HINTS", "0", 1);
      setenv("COMSPEC", "/bin/sh", 1);
      setenv("KVR7_SIM", simOptions.c_str(), 1);
      unsetenv("KVR7");
      unsetenv("KVR7_TRACE");
      unsetenv("KVR7_WAIT_LIMIT");
      for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
      std::vector<char*> argv{const_cast<char*>(kKvr7c.c_str())};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(kKvr7c.c_str(), argv.data());
      _exit(127);
    }
  }
  ~TerminalSession() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  bool started() const { return pid_ > 0 && master_ >= 0; }
  void type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }
  // Reads until text has appeared after the position of the last wait; false after timeoutMs.
  bool waitFor(const std::string& text, int timeoutMs = 20'000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const std::size_t at = seen_.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      pollfd pfd{master_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // The exit status once the program has ended by itself within timeoutMs, else -1.
  int exitStatus(int timeoutMs = 20'000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      waitFor("\x01never", 50);
    }
    return -1;
  }
  const std::string& seen() const { return seen_; }
  pid_t pid() const { return pid_; }
  // The terminal's modes as the program left them (the pseudo-terminal's slave side).
  bool terminalModes(termios* modes) const {
    const char* name = ptsname(master_);
    if (name == nullptr) return false;
    const int fd = ::open(name, O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    const bool ok = tcgetattr(fd, modes) == 0;
    ::close(fd);
    return ok;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string seen_;
  std::size_t mark_ = 0;
};

}  // namespace kvr7::e2e
