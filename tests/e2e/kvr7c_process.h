// Running the built kvr7c as a user would: arguments, environment, standard input in, standard
// output, standard error and the exit status out.  The child has no controlling terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/temp_directory.h"

namespace kvr7::e2e {

inline const std::string kKvr7c = std::string(KVR7_BINARY_DIR) + "/bin/kvr7c";
inline const std::string kKvr7sim = std::string(KVR7_BINARY_DIR) + "/bin/kvr7sim";
inline const std::string kKvr7 = std::string(KVR7_BINARY_DIR) + "/bin/kvr7";
inline const std::string kSourceDir = KVR7_SOURCE_DIR;

struct RunResult {
  std::string out;
  std::string err;
  std::string terminal;  // written to the controlling terminal (RunRequest::controllingTerminal)
  int status = -1;       // the exit status, or -1 when the program did not exit by itself
};

struct RunRequest {
  explicit RunRequest(std::vector<std::string> args,
                      std::vector<std::string> env = {"KVR7_COM1=sim", "KVR7_CODEPAGE=932"},
                      std::string standardInput = "")
      : arguments(std::move(args)), environment(std::move(env)), input(std::move(standardInput)) {}
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // added to the test's own, whose KVR7* entries go
  std::string input;
  std::string directory;         // "" the test's own
  std::string program = kKvr7c;  // the program run in the same way
  int timeoutMs = 60'000;
  // A pseudo-terminal as the controlling terminal (/dev/tty) while the standard streams stay
  // pipes: what the program shows on its terminal comes back in RunResult::terminal.
  bool controllingTerminal = false;
};

using support::readFile;

// How often part stands in text (overlapping places counted).
inline std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

using support::TempDirectory;

// kvr7c on the built-in simulator in dir, with extraEnvironment after the simulator's settings.
inline RunRequest inDirectory(const TempDirectory& dir, std::vector<std::string> arguments,
                              std::vector<std::string> extraEnvironment = {},
                              std::string input = "") {
  std::vector<std::string> env{"KVR7_COM1=sim", "KVR7_CODEPAGE=932"};
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  RunRequest request(std::move(arguments), std::move(env), std::move(input));
  request.directory = dir.path.string();
  return request;
}

inline void appendAvailable(int& fd, std::string& to) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    to.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    ::close(fd);
    fd = -1;
  }
}

// In the child just forked: the pipes' ends as its standard streams, no controlling terminal
// (no key can be pressed), and the request's directory; exits with 126 when that cannot be
// entered.
inline void enterKvr7cStreams(const RunRequest& request, const int in[2], const int out[2],
                              const int err[2], int terminal = -1) {
  setsid();
  if (terminal >= 0) {
    ioctl(terminal, TIOCSCTTY, 0);
    ::close(terminal);
  }
  dup2(in[0], STDIN_FILENO);
  dup2(out[1], STDOUT_FILENO);
  dup2(err[1], STDERR_FILENO);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
  if (!request.directory.empty() && chdir(request.directory.c_str()) != 0) _exit(126);
}

// The English lines after reports (KVR7_HINTS) are off unless env names KVR7_HINTS itself
// ("KVR7_HINTS=" leaves them to the locale), so that the described reports stand alone.
inline std::vector<std::string> withHintsChosen(std::vector<std::string> env) {
  for (const std::string& e : env) {
    if (e.rfind("KVR7_HINTS=", 0) == 0) return env;
  }
  env.push_back("KVR7_HINTS=0");
  return env;
}

// Whether env sets the variable of entry ("NAME=value").
inline bool setsVariable(const std::vector<std::string>& env, const std::string& entry) {
  const std::string name = entry.substr(0, entry.find('=') + 1);
  for (const std::string& e : env) {
    if (e.rfind(name, 0) == 0) return true;
  }
  return false;
}

// Replaces the child with the request's program (kvr7c unless told), the request's arguments and
// its environment added to the test's own without the test's KVR7* entries and those the request
// sets itself; exits with 127 when the program cannot be run.
[[noreturn]] inline void execKvr7c(const RunRequest& request) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("KVR7", 0) != 0 && !setsVariable(request.environment, entry)) {
      env.push_back(entry);
    }
  }
  const std::vector<std::string> chosen = withHintsChosen(request.environment);
  env.insert(env.end(), chosen.begin(), chosen.end());
  std::vector<char*> argv{const_cast<char*>(request.program.c_str())};
  for (const std::string& a : request.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  execve(request.program.c_str(), argv.data(), envp.data());
  _exit(127);
}

inline RunResult runKvr7c(const RunRequest& request) {
  int in[2], out[2], err[2];
  RunResult result;
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
  int master = -1, slave = -1;
  if (request.controllingTerminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (master >= 0) ::close(master);
    enterKvr7cStreams(request, in, out, err, slave);
    execKvr7c(request);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  while (written < request.input.size()) {
    const ssize_t n =
        ::write(in[1], request.input.data() + written, request.input.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  int outFd = out[0], errFd = err[0];
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeoutMs);
  while (outFd >= 0 || errFd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    // The terminal is read meanwhile too, so that the program never waits for it to be read.
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {master, POLLIN, 0}};
    if (::poll(fds, 3, static_cast<int>(left)) <= 0) continue;
    if (outFd >= 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0)
      appendAvailable(outFd, result.out);
    if (errFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0)
      appendAvailable(errFd, result.err);
    if (master >= 0 && (fds[2].revents & POLLIN) != 0) appendAvailable(master, result.terminal);
  }
  if (outFd >= 0 || errFd >= 0) kill(pid, SIGKILL);
  if (outFd >= 0) ::close(outFd);
  if (errFd >= 0) ::close(errFd);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (master >= 0) {
    // The test holds the slave side open, so that what the program wrote waits to be read.
    pollfd terminalFd{master, POLLIN, 0};
    while (master >= 0 && ::poll(&terminalFd, 1, 0) > 0) appendAvailable(master, result.terminal);
    if (master >= 0) ::close(master);
    ::close(slave);
  }
  return result;
}

}  // namespace kvr7::e2e
