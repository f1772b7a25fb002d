// The printer's file and command on POSIX: a non-blocking descriptor, and /bin/sh -c in a
// process group of its own, its input a socket (a command that ends early makes sends fail with
// EPIPE instead of raising SIGPIPE in this program).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos/printer_port.h"

namespace kvr7 {
namespace {

// write(2) that turns a reader that has gone into EPIPE instead of a SIGPIPE for the program.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  const ssize_t n = ::write(fd, data, size);
  const int err = errno;
  if (n < 0 && err == EPIPE && !sigismember(&old, SIGPIPE)) {
    const timespec none{};
    sigtimedwait(&pipe, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return n;
}

class DescriptorOutput final : public PrinterOutput {
 public:
  DescriptorOutput(int fd, bool socket) : fd_(fd), socket_(socket) {}
  ~DescriptorOutput() override { ::close(fd_); }
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

  int send(char byte, std::string* why) override {
    for (;;) {
      const ssize_t n = socket_ ? ::send(fd_, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT)
                                : writeWithoutSigpipe(fd_, &byte, 1);
      if (n == 1) return 0;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return EAGAIN;
      const int error = n < 0 ? errno : EIO;
      *why = std::strerror(error);
      return error;
    }
  }

  int readiness() override {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0) return EAGAIN;
    if ((p.revents & (POLLERR | POLLHUP)) != 0) return EPIPE;
    return (p.revents & POLLOUT) != 0 ? 0 : EAGAIN;
  }

 private:
  int fd_;
  bool socket_;
};

class ChildCommand final : public PrinterCommand {
 public:
  explicit ChildCommand(pid_t pid) : pid_(pid) {}

  bool hasEnded() override {
    for (;;) {
      const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
      if (done < 0 && errno == EINTR) continue;
      return done != 0;  // ended (or not ours any more)
    }
  }

  void end() override {
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  pid_t pid_;
};

}  // namespace

int openPrinterFile(const std::string& path, std::unique_ptr<PrinterOutput>* output,
                    std::string* why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    const int error = errno;
    *why = std::strerror(error);
    return error;
  }
  *output = std::make_unique<DescriptorOutput>(fd, false);
  return 0;
}

int startPrinterCommand(const std::string& command, const Environment& env,
                        std::unique_ptr<PrinterOutput>* input,
                        std::unique_ptr<PrinterCommand>* running, std::string* why) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    const int error = errno;
    *why = std::strerror(error);
    return error;
  }
  ::shutdown(pair[1], SHUT_WR);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  std::string sh = "/bin/sh", dashC = "-c", line = command;
  char* argv[] = {sh.data(), dashC.data(), line.data(), nullptr};
  std::vector<char*> envp;
  for (const std::string& e : env.entries()) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Its own process group, so that ending a job given up on ends every process of its command.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = -1;
  const int started = posix_spawn(&child, sh.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (started != 0) {
    ::close(pair[0]);
    *why = std::strerror(started);
    return started;
  }
  ::shutdown(pair[0], SHUT_RD);
  ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  *input = std::make_unique<DescriptorOutput>(pair[0], true);
  *running = std::make_unique<ChildCommand>(child);
  return 0;
}

}  // namespace kvr7
