// The controlling terminal as the PC keyboard.
//
// The terminal is shared with standard input, which kvr7c reads line by line for its prompt.  So
// the keyboard changes the terminal only while keys are polled: the first poll after opening (or
// after resume()) takes the terminal out of line mode and echo, and it stays so until suspend()
// or the keyboard's end put the settings back exactly as they were found.  A program that reads a
// line from the same terminal suspends the keyboard around the read, so the terminal edits and
// echoes the line as usual.  Only input settings change (line mode, echo, CR to LF); output
// processing stays, so a "\n" written meanwhile still starts a new line.  A program that never
// polls the keyboard never changes the terminal, and neither does one in the terminal's
// background.
//
// Stopping and going on: while the terminal is held, SIGTSTP (Ctrl-Z) is a request that the next
// look at the keyboard follows: the terminal goes back as found, the program stops, and once it
// goes on in the foreground the terminal is taken again (terminalRetaken() counts it, so that the
// prompt's line is drawn again).  After a SIGSTOP, which cannot be caught, the shell has put its
// own mode on the terminal: SIGCONT has the next look put the held mode back on it.
//
// Keys as DOS reads them, through the key decoder (platform/terminal/key_decoder.h).  A lone ESC is
// ESC once nothing more has followed it for kEscDelayMs (or ESCDELAY milliseconds when that is
// set).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/clock/posix/fd_wait_handle.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/signals.h"

namespace kvr7 {

std::unique_ptr<TerminalKeyboard> TerminalKeyboard::open() {
  return openPath("/dev/tty", nullptr);
}

std::unique_ptr<TerminalKeyboard> TerminalKeyboard::open(Clock& clock) {
  return openPath("/dev/tty", &clock,
                  escDelayFromEnvironment(std::getenv("ESCDELAY"), kEscDelayMs));
}

std::unique_ptr<TerminalKeyboard> TerminalKeyboard::openPath(const std::string& path, Clock* clock,
                                                             std::uint32_t escDelayMs) {
  // O_NONBLOCK belongs to this descriptor's own open file, not to standard input's.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios found{};
  if (tcgetattr(fd, &found) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TerminalKeyboard>(new TerminalKeyboard(fd, clock, escDelayMs));
}

TerminalKeyboard::TerminalKeyboard(int fd, Clock* clock, std::uint32_t escDelayMs)
    : fd_(fd),
      saved_(sizeof(termios)),
      decoder_(KeyDecoderOptions{escDelayMs, false, false}),
      clock_(clock),
      continuedSeen_(signals::continuedCount()) {}

TerminalKeyboard::~TerminalKeyboard() {
  leaveRaw();
  ::close(fd_);
}

WaitHandle TerminalKeyboard::waitHandle() const {
  if (!raw_ || suspended_ || hungUp_) return {};
  const pid_t foreground = tcgetpgrp(fd_);
  if (foreground >= 0 && foreground != getpgrp()) return {};
  return fdWaitHandle(fd_);
}

bool TerminalKeyboard::typesCp932() const {
  return false;
}

bool TerminalKeyboard::needsLook() const {
  return (raw_ && signals::stopRequestPending()) || signals::continuedCount() != continuedSeen_;
}

void TerminalKeyboard::suspend() {
  decoder_.finish();
  leaveRaw();
  suspended_ = true;
}

// Takes in what the terminal has, decodes it, and gives a lone ESC its short time to become a
// sequence.  Nothing is read while suspended: those bytes are the line being typed.
void TerminalKeyboard::fill() {
  followSignals();
  if (suspended_) return;
  // A program in the background of its terminal neither changes nor reads it (the kernel would
  // stop it for that): it sees no keys.
  const pid_t foreground = tcgetpgrp(fd_);
  if (foreground >= 0 && foreground != getpgrp()) return;
  enterRaw();
  if (!readAvailable() && decoder_.dueUs() == KeyDecoder::kNothingDue) return;
  if (clock_ == nullptr) {
    decoder_.finish();
    return;
  }
  decoder_.expire(clock_->nowUs());
  while (decoder_.dueUs() != KeyDecoder::kNothingDue) {
    clock_->waitMs(1);
    readAvailable();
    decoder_.expire(clock_->nowUs());
  }
}

// See the comment at the top.  Keys typed before the stop stay to be read.
void TerminalKeyboard::followSignals() {
  if (raw_ && signals::takeStopRequest()) {
    {
      const signals::BackgroundTerminalWrites shellMayHaveIt;
      leaveRaw();
    }
    signals::stopNow();
    continuedSeen_ = signals::continuedCount();
    retakeDue_ = true;  // by fill(), once in the foreground
    return;
  }
  const std::uint64_t continued = signals::continuedCount();
  if (continued == continuedSeen_) return;
  continuedSeen_ = continued;
  if (!raw_) return;
  raw_ = false;  // the terminal's mode is the shell's now: the held one is put on it again
  keepSaved_ = true;
  retakeDue_ = true;
}

// Hands every byte waiting on the terminal to the decoder; true when there was any.
bool TerminalKeyboard::readAvailable() {
  bool any = false;
  for (;;) {
    char buffer[64];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file or an error other than "nothing waiting": the terminal has hung up, and its
    // descriptor would stay readable for ever.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) hungUp_ = true;
    if (n <= 0) break;  // nothing waiting, or the terminal is gone: no key
    decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)),
                  clock_ != nullptr ? clock_->nowUs() : 0);
    any = true;
  }
  return any;
}

void TerminalKeyboard::enterRaw() {
  if (raw_) return;
  termios found{};
  if (keepSaved_) {
    std::memcpy(&found, saved_.data(), sizeof found);
  } else {
    if (tcgetattr(fd_, &found) != 0) return;
    std::memcpy(saved_.data(), &found, sizeof found);
  }
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;  // with O_NONBLOCK: an empty read is EAGAIN
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) return;
  raw_ = true;
  keepSaved_ = false;
  continuedSeen_ = signals::continuedCount();  // taken now: nothing before needs following
  signals::catchContinue();
  signals::catchStopRequests(true);
  if (retakeDue_) {
    retakeDue_ = false;
    ++retaken_;
  }
}

// A stop asked for while the terminal was held is followed now that it is as found.
void TerminalKeyboard::leaveRaw() {
  if (!raw_) return;
  termios found{};
  std::memcpy(&found, saved_.data(), sizeof found);
  tcsetattr(fd_, TCSANOW, &found);
  raw_ = false;
  keepSaved_ = false;
  signals::catchStopRequests(false);
  if (signals::takeStopRequest()) {
    signals::stopNow();
    continuedSeen_ = signals::continuedCount();
  }
}

}  // namespace kvr7
