#include "platform/dos/printer.h"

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

namespace kvr7 {

namespace {

// How long the end of a job waits for a command that took every byte to finish, in steps of the
// clock; a command still running then is left to finish on its own (it has all of its input).
constexpr std::uint32_t kCommandEndWaitMs = 5000;
constexpr std::uint32_t kCommandPollMs = 20;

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

}  // namespace

Printer::Printer(const Environment& env, Clock* clock) : env_(env), clock_(clock) {
  const std::string value = env.get("KVR7_LPT1").value_or("");
  if (!value.empty() && value[0] == '|') {
    command_ = true;
    target_ = value.substr(1);
  } else {
    target_ = value;
  }
  if (target_.empty()) problem_ = "LPT1: no printer (KVR7_LPT1 is not set)";
}

Printer::~Printer() {
  closeTarget();
}

// Opens the file or starts the command.  A FIFO that nobody has opened for reading is not a
// failure: the printer stays busy and the open is tried again at the next call.
bool Printer::openTarget() {
  if (fd_ >= 0) return true;
  if (target_.empty()) return false;
  if (!command_) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd_ < 0 && errno != ENXIO) fail(errno);
    return fd_ >= 0;
  }
  // A socket rather than a pipe: a command that ends early makes sends fail with EPIPE instead
  // of raising SIGPIPE in this program.
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    fail(errno);
    return false;
  }
  ::shutdown(pair[1], SHUT_WR);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  std::string sh = "/bin/sh", dashC = "-c";
  char* argv[] = {sh.data(), dashC.data(), target_.data(), nullptr};
  std::vector<char*> envp;
  for (const std::string& e : env_.entries()) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Its own process group, so that ending a job given up on ends every process of its command.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int started = posix_spawn(&child_, sh.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (started != 0) {
    ::close(pair[0]);
    child_ = -1;
    fail(started);
    return false;
  }
  ::shutdown(pair[0], SHUT_RD);
  ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  fd_ = pair[0];
  return true;
}

void Printer::closeTarget() {
  // A byte the target never took: the job was given up on while the printer took no data.
  if (held_ >= 0) refusing_ = true;
  held_ = -1;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  endCommand();
  refusing_ = false;
}

// The job's input has ended.  A command that was not taking its data is ended at once (the job
// was given up on); one that took every byte is waited for a while through the clock, so that
// jobs finish in turn, and otherwise left to finish by itself.
void Printer::endCommand() {
  if (child_ <= 0) return;
  const pid_t child = child_;
  child_ = -1;
  if (refusing_) {
    ::kill(-child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return;
  }
  for (std::uint32_t waited = 0;; waited += kCommandPollMs) {
    const pid_t done = ::waitpid(child, nullptr, WNOHANG);
    if (done != 0 && !(done < 0 && errno == EINTR)) return;  // ended (or not ours any more)
    if (clock_ == nullptr || waited >= kCommandEndWaitMs) break;
    clock_->waitMs(kCommandPollMs);
  }
  finishing_.push_back(child);
}

void Printer::fail(int err) {
  // A full disk is the file's "out of paper"; anything else is an I/O error (or, before the
  // target could be opened, off line).
  if (fd_ < 0 && err != ENOSPC) {
    failure_ = printer_status::kOffLine;
  } else {
    failure_ =
        err == ENOSPC
            ? static_cast<std::uint8_t>(printer_status::kOutOfPaper | printer_status::kIoError)
            : printer_status::kIoError;
  }
  problem_ = "LPT1: " + std::string(command_ ? "|" : "") + target_ + ": " + std::strerror(err);
}

bool Printer::sendHeld() {
  if (held_ < 0) return true;
  const char byte = static_cast<char>(held_);
  for (;;) {
    const ssize_t n = command_ ? ::send(fd_, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT)
                               : writeWithoutSigpipe(fd_, &byte, 1);
    if (n == 1) {
      held_ = -1;
      refusing_ = false;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    held_ = -1;
    fail(n < 0 ? errno : EIO);
    return false;
  }
}

std::uint8_t Printer::initialize() {
  closeTarget();
  // Commands of earlier jobs that were left to finish by themselves.
  std::erase_if(finishing_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
  failure_ = 0;
  if (!target_.empty()) problem_.clear();
  openTarget();
  return status();
}

std::uint8_t Printer::status() {
  const std::uint8_t s = currentStatus();
  // The program asked and found the printer not taking data: if the job ends now, it was given
  // up on.
  if (s == printer_status::kSelected) refusing_ = true;
  return s;
}

std::uint8_t Printer::currentStatus() {
  if (target_.empty()) return printer_status::kOffLine;
  if (failure_ == 0 && fd_ < 0) openTarget();
  if (failure_ != 0) return failure_;
  constexpr std::uint8_t kBusy = printer_status::kSelected;
  if (fd_ < 0 || !sendHeld()) return failure_ != 0 ? failure_ : kBusy;
  pollfd p{fd_, POLLOUT, 0};
  if (::poll(&p, 1, 0) < 0) return kBusy;
  if ((p.revents & (POLLERR | POLLHUP)) != 0) {
    fail(EPIPE);  // the reader or the command has gone
    return failure_;
  }
  return (p.revents & POLLOUT) != 0 ? printer_status::kReady : kBusy;
}

std::uint8_t Printer::putChar(char character) {
  if (failure_ != 0 || target_.empty()) return currentStatus();
  if (fd_ < 0 && !openTarget() && failure_ != 0) return currentStatus();
  // The byte before this one has still not been taken: this one is not taken either.
  if (held_ >= 0 && (fd_ < 0 || !sendHeld())) {
    return failure_ != 0
               ? failure_
               : static_cast<std::uint8_t>(printer_status::kSelected | printer_status::kTimeOut);
  }
  held_ = static_cast<unsigned char>(character);
  if (fd_ >= 0) sendHeld();
  return currentStatus();
}

std::uint8_t Printer::interrupt17(std::uint8_t function, std::uint8_t character) {
  switch (function) {
    case 0:
      return putChar(static_cast<char>(character));
    case 1:
      return initialize();
    default:
      return status();
  }
}

}  // namespace kvr7
