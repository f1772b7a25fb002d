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
// Keys as DOS reads them: Enter is 13, Backspace 8, ESC 27; a function or cursor key (xterm, vt
// and Linux console sequences) is 0 followed by its scan code; an escape sequence that is not
// known is swallowed whole.  A lone ESC is ESC once nothing more has followed it for kEscDelayMs.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/keyboard.h"

namespace kvr7 {
namespace {

constexpr int kEsc = 27;

void pushExtended(std::deque<int>& codes, std::uint8_t scanCode) {
  codes.push_back(0);
  codes.push_back(scanCode);
}

int plainKey(unsigned char byte) {
  if (byte == 0x7F) return 8;  // the terminal's Backspace is DOS's BS
  return byte;
}

struct KeyName {
  int number;  // the parameter of "ESC [ n ~", or the final letter of the sequence
  std::uint8_t scanCode;
};

// "ESC [ n ~" (xterm, vt220, rxvt).
constexpr KeyName kTildeKeys[] = {
    {1, scan::kHome}, {2, scan::kInsert}, {3, scan::kDelete}, {4, scan::kEnd}, {5, scan::kPgUp},
    {6, scan::kPgDn}, {7, scan::kHome},   {8, scan::kEnd},    {11, scan::kF1}, {12, scan::kF2},
    {13, scan::kF3},  {14, scan::kF4},    {15, scan::kF5},    {17, scan::kF6}, {18, scan::kF7},
    {19, scan::kF8},  {20, scan::kF9},    {21, scan::kF10}};

// Sequences ending in a letter: "ESC [ A", "ESC O P", "ESC [ 1 ; 5 C" (modifiers are ignored).
constexpr KeyName kLetterKeys[] = {{'A', scan::kUp},   {'B', scan::kDown}, {'C', scan::kRight},
                                   {'D', scan::kLeft}, {'H', scan::kHome}, {'F', scan::kEnd},
                                   {'P', scan::kF1},   {'Q', scan::kF2},   {'R', scan::kF3},
                                   {'S', scan::kF4}};

template <std::size_t N>
std::uint8_t lookUp(const KeyName (&table)[N], int number) {
  for (const KeyName& k : table) {
    if (k.number == number) return k.scanCode;
  }
  return 0;
}

std::uint8_t tildeKey(int number) {
  return lookUp(kTildeKeys, number);
}
std::uint8_t letterKey(char final) {
  return lookUp(kLetterKeys, final);
}

// Linux console "ESC [ [ A" .. "ESC [ [ E": F1 .. F5.
std::uint8_t consoleKey(char final) {
  if (final < 'A' || final > 'E') return 0;
  return static_cast<std::uint8_t>(scan::kF1 + (final - 'A'));
}

int leadingNumber(std::string_view params) {
  int value = 0;
  for (const char c : params) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > 1000) break;
  }
  return value;
}

enum class Decoded { Done, Incomplete };

// Decodes one key from the front of bytes; *used is how many bytes it took.  Incomplete when
// bytes hold only the start of an escape sequence.
Decoded decodeOne(std::string_view bytes, std::size_t* used, std::deque<int>& codes) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first != kEsc) {
    codes.push_back(plainKey(first));
    *used = 1;
    return Decoded::Done;
  }
  if (bytes.size() < 2) return Decoded::Incomplete;
  const char kind = bytes[1];
  if (kind == 'O') {
    if (bytes.size() < 3) return Decoded::Incomplete;
    if (const std::uint8_t key = letterKey(bytes[2])) pushExtended(codes, key);
    *used = 3;
    return Decoded::Done;
  }
  if (kind != '[') {
    codes.push_back(kEsc);  // ESC and then an ordinary key
    *used = 1;
    return Decoded::Done;
  }
  if (bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() < 4) return Decoded::Incomplete;
    if (const std::uint8_t key = consoleKey(bytes[3])) pushExtended(codes, key);
    *used = 4;
    return Decoded::Done;
  }
  // ESC [ parameters (0x30-0x3F) intermediates (0x20-0x2F) final (0x40-0x7E)
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  const std::size_t paramsEnd = i;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i == bytes.size()) return Decoded::Incomplete;
  const char final = bytes[i];
  if (final < 0x40 || final > 0x7E) {
    codes.push_back(kEsc);  // not a sequence: ESC, then the bytes as typed
    *used = 1;
    return Decoded::Done;
  }
  const std::uint8_t key =
      final == '~' ? tildeKey(leadingNumber(bytes.substr(2, paramsEnd - 2))) : letterKey(final);
  if (key != 0) pushExtended(codes, key);
  *used = i + 1;
  return Decoded::Done;
}

// Decodes what is in pending into codes and keeps an incomplete escape sequence in pending.
// final: nothing more will follow, so an incomplete sequence is a lone ESC and what was typed
// after it.
void decodeKeys(std::string& pending, bool final, std::deque<int>& codes) {
  std::size_t pos = 0;
  while (pos < pending.size()) {
    std::size_t used = 0;
    const std::string_view rest(pending.data() + pos, pending.size() - pos);
    if (decodeOne(rest, &used, codes) == Decoded::Incomplete) {
      if (!final) break;
      codes.push_back(kEsc);
      used = 1;
    }
    pos += used;
  }
  pending.erase(0, pos);
}

}  // namespace

std::unique_ptr<TerminalKeyboard> TerminalKeyboard::open() {
  return openPath("/dev/tty", nullptr);
}

std::unique_ptr<TerminalKeyboard> TerminalKeyboard::open(Clock& clock) {
  return openPath("/dev/tty", &clock);
}

std::unique_ptr<TerminalKeyboard> TerminalKeyboard::openPath(const std::string& path,
                                                             Clock* clock) {
  // O_NONBLOCK belongs to this descriptor's own open file, not to standard input's.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios found{};
  if (tcgetattr(fd, &found) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TerminalKeyboard>(new TerminalKeyboard(fd, clock));
}

TerminalKeyboard::TerminalKeyboard(int fd) : TerminalKeyboard(fd, nullptr) {}

TerminalKeyboard::TerminalKeyboard(int fd, Clock* clock)
    : fd_(fd), saved_(sizeof(termios)), clock_(clock) {}

TerminalKeyboard::~TerminalKeyboard() {
  leaveRaw();
  ::close(fd_);
}

bool TerminalKeyboard::keyWaiting() {
  fill();
  return !codes_.empty();
}

int TerminalKeyboard::takeKey() {
  if (codes_.empty()) fill();
  if (codes_.empty()) return -1;
  const int code = codes_.front();
  codes_.pop_front();
  return code;
}

int TerminalKeyboard::waitFd() const {
  if (!raw_ || suspended_ || hungUp_) return -1;
  const pid_t foreground = tcgetpgrp(fd_);
  if (foreground >= 0 && foreground != getpgrp()) return -1;
  return fd_;
}

bool TerminalKeyboard::takeInTyped() {
  if (waitFd() < 0) return false;
  return readAvailable();
}

void TerminalKeyboard::suspend() {
  decodeKeys(pending_, true, codes_);
  leaveRaw();
  suspended_ = true;
}

void TerminalKeyboard::resume() {
  suspended_ = false;
}

// Takes in what the terminal has, decodes it, and gives a lone ESC its short time to become a
// sequence.  Nothing is read while suspended: those bytes are the line being typed.
void TerminalKeyboard::fill() {
  if (suspended_) return;
  // A program in the background of its terminal neither changes nor reads it (the kernel would
  // stop it for that): it sees no keys.
  const pid_t foreground = tcgetpgrp(fd_);
  if (foreground >= 0 && foreground != getpgrp()) return;
  enterRaw();
  if (!readAvailable() && pending_.empty()) return;
  decodeKeys(pending_, false, codes_);
  if (pending_.empty()) return;
  if (clock_ != nullptr) {
    const std::uint64_t startUs = clock_->nowUs();
    while (clock_->nowUs() - startUs < std::uint64_t{kEscDelayMs} * 1000u) {
      clock_->waitMs(1);
      if (readAvailable()) decodeKeys(pending_, false, codes_);
      if (pending_.empty()) return;
    }
  }
  decodeKeys(pending_, true, codes_);
}

// Appends every byte waiting on the terminal to pending_; true when there was any.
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
    pending_.append(buffer, static_cast<std::size_t>(n));
    any = true;
  }
  return any;
}

void TerminalKeyboard::enterRaw() {
  if (raw_) return;
  termios found{};
  if (tcgetattr(fd_, &found) != 0) return;
  std::memcpy(saved_.data(), &found, sizeof found);
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;  // with O_NONBLOCK: an empty read is EAGAIN
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &raw) == 0) raw_ = true;
}

void TerminalKeyboard::leaveRaw() {
  if (!raw_) return;
  termios found{};
  std::memcpy(&found, saved_.data(), sizeof found);
  tcsetattr(fd_, TCSANOW, &found);
  raw_ = false;
}

}  // namespace kvr7
