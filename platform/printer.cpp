/*
 * Keeps one output open, a file or a socket to a shell command, and turns failures into BIOS
 * status bits. interrupt17 passes each request to putChar, initialize or status; the first byte
 * opens the output if initialize has not done so. A failure stays in failure_ and further bytes
 * are refused until initialize closes the output, waits for a running command and opens again.
 */
#include "platform/printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kvr7 {

Printer::Printer(const Environment& env) : env_(env) {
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

bool Printer::openTarget() {
  if (fd_ >= 0) return true;
  if (target_.empty()) return false;
  if (!command_) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) problem_ = "LPT1: " + target_ + ": " + std::strerror(errno);
    return fd_ >= 0;
  }
  // A socket rather than a pipe: a command that ends early makes sends fail with EPIPE instead
  // of raising SIGPIPE in this program.
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    problem_ = std::string("LPT1: ") + std::strerror(errno);
    return false;
  }
  ::shutdown(pair[1], SHUT_WR);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both socket ends close at exec, but the copy on descriptor 0 does not inherit that flag, so
  // the command keeps just its standard input.
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  std::string sh = "/bin/sh", dashC = "-c";
  char* argv[] = {sh.data(), dashC.data(), target_.data(), nullptr};
  std::vector<char*> envp;
  for (const std::string& e : env_.entries()) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The result is an error number, not -1 with errno, and covers starting the shell only: a
  // command the shell cannot find can show up only later, as a failed send.
  const int started = posix_spawn(&child_, sh.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (started != 0) {
    ::close(pair[0]);
    child_ = -1;
    problem_ = "LPT1: |" + target_ + ": " + std::strerror(started);
    return false;
  }
  ::shutdown(pair[0], SHUT_RD);
  fd_ = pair[0];
  return true;
}

// The descriptor is closed before the wait, since a command reading to end of input would
// otherwise never finish and waitpid would block for ever.
void Printer::closeTarget() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (child_ > 0) {
    // The job ends with the end of its input; wait for the command to take it.
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  child_ = -1;
}

std::uint8_t Printer::initialize() {
  closeTarget();
  failure_ = 0;
  // Without a target the constructor's message stays, because the printer remains off line.
  if (!target_.empty()) problem_.clear();
  if (!openTarget()) failure_ = printer_status::kOffLine;
  return status();
}

std::uint8_t Printer::status() const {
  if (target_.empty()) return printer_status::kOffLine;
  return failure_ != 0 ? failure_ : printer_status::kReady;
}

std::uint8_t Printer::putChar(char character) {
  if (failure_ != 0 || target_.empty()) return status();
  if (!openTarget()) {
    failure_ = printer_status::kOffLine;
    return status();
  }
  for (;;) {
    const ssize_t n =
        command_ ? ::send(fd_, &character, 1, MSG_NOSIGNAL) : ::write(fd_, &character, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so it is reported as EIO.
    const int err = n < 0 ? errno : EIO;
    // A full disk is the file's "out of paper"; anything else is an I/O error.
    failure_ =
        err == ENOSPC
            ? static_cast<std::uint8_t>(printer_status::kOutOfPaper | printer_status::kIoError)
            : printer_status::kIoError;
    problem_ = "LPT1: " + std::string(command_ ? "|" : "") + target_ + ": " + std::strerror(err);
    break;
  }
  return status();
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
