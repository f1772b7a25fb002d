#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "engine/terminal_renderer.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/posix/terminal_restore_posix.h"
#include "platform/terminal/console.h"
#include "platform/terminal/signals.h"

// <term.h> defines macros named after terminal capabilities; the ones that clash are not used.
#undef lines
#undef columns

namespace kvr7 {
namespace {

bool terminalKnown(const std::string& name, int fd, bool* placesCursor) {
  TERMINAL* const current = cur_term;
  int err = 0;
  const bool known = setupterm(const_cast<char*>(name.c_str()), fd, &err) == OK;
  if (known && placesCursor != nullptr) {
    const char* cup = tigetstr(const_cast<char*>("cup"));
    *placesCursor = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  }
  if (known && cur_term != current) del_curterm(cur_term);
  set_curterm(current);
  return known;
}

}  // namespace

struct TerminalRenderer::SavedMode {
  termios mode{};
};

TerminalRenderer::TerminalRenderer(Clock& clock, TerminalOptions options)
    : clock_(clock),
      options_(std::move(options)),
      continuedSeen_(signals::continuedCount()),
      resizedSeen_(signals::resizedCount()),
      decoder_(KeyDecoderOptions{options_.escDelayMs, true, true}) {
  saved_ = std::make_unique<SavedMode>();
}

TerminalRenderer::~TerminalRenderer() {
  if (active_) close();
  releaseKeyboard();
  if (screen_ != nullptr) {
    delscreen(screen_);
    screen_ = nullptr;
  }
  if (out_ != nullptr) std::fclose(static_cast<FILE*>(out_));
  if (in_ != nullptr) std::fclose(static_cast<FILE*>(in_));
  if (fd_ >= 0) ::close(fd_);
  if (!savedLocale_.empty()) std::setlocale(LC_CTYPE, savedLocale_.c_str());
}

bool TerminalRenderer::openTerminal() {
  if (fd_ >= 0) return true;
  fd_ = options_.fd >= 0 ? ::dup(options_.fd) : ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::string("cannot open the terminal: ") + std::strerror(errno);
    return false;
  }
  if (!isatty(fd_) || tcgetattr(fd_, &saved_->mode) != 0) {
    error_ = "the display is not a terminal";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

// The terminal description: $TERM (or the one given), else a basic one.  It must be able to place
// the cursor, or every cell would land on one line.
bool TerminalRenderer::chooseDescription() {
  if (!termName_.empty()) return true;
  std::string name = options_.term;
  if (name.empty()) {
    const char* env = std::getenv("TERM");
    name = env != nullptr ? env : "";
  }
  bool placesCursor = false;
  if (name.empty() || !terminalKnown(name, fd_, &placesCursor)) {
    const std::string asked = name;
    name.clear();
    for (const char* basic : {"ansi", "vt100"}) {
      if (terminalKnown(basic, fd_, &placesCursor)) {
        name = basic;
        break;
      }
    }
    if (name.empty()) {
      error_ = "no terminal description found for TERM=" + asked;
      return false;
    }
  }
  if (!placesCursor) {
    error_ = "the terminal (TERM=" + name +
             ") cannot place the cursor; kvr7 needs a full-screen terminal such as xterm, "
             "linux, screen, tmux, vt100 or ansi";
    return false;
  }
  termName_ = name;
  return true;
}

bool TerminalRenderer::usable() {
  return openTerminal() && chooseDescription();
}

// Input without line editing, echo or signal keys; output processing stays as it is.
void TerminalRenderer::setRawMode() {
  termios mode{};
  if (tcgetattr(fd_, &mode) != 0) return;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT | PARMRK);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &mode);
}

bool TerminalRenderer::holdKeyboard() {
  if (!takeRaw()) return false;
  keepHeld_ = true;
  return true;
}

void TerminalRenderer::releaseKeyboard() {
  keepHeld_ = false;
  if (!active_) giveBack();
}

bool TerminalRenderer::takeRaw() {
  if (raw_) return true;
  if (!openTerminal()) return false;
  tcgetattr(fd_, &saved_->mode);
  saveSignalActions();
  setRawMode();
  armTerminalRestore(fd_, saved_->mode, false);
  raw_ = true;
  // Taken afresh: what came before needs no following.
  continuedSeen_ = signals::continuedCount();
  resizedSeen_ = signals::resizedCount();
  // Before the terminal library starts, so that it leaves these signals to the program.
  signals::catchContinue();
  signals::catchResize();
  signals::catchStopRequests(true);
  return true;
}

// Puts the terminal back as found; what was typed and not read is thrown away.  A stop asked for
// while the terminal was held is followed now.
void TerminalRenderer::giveBack() {
  if (!raw_) return;
  raw_ = false;
  tcflush(fd_, TCIFLUSH);
  tcsetattr(fd_, TCSANOW, &saved_->mode);
  disarmTerminalRestore();
  signals::catchStopRequests(false);
  if (signals::takeStopRequest()) {
    signals::stopNow();
    continuedSeen_ = signals::continuedCount();
  }
}

// See the comment in the header.
void TerminalRenderer::followSignals() {
  if (!raw_) return;
  if (signals::takeStopRequest()) {
    stopAndRetake();
    return;
  }
  const std::uint64_t continued = signals::continuedCount();
  if (continued != continuedSeen_) {
    continuedSeen_ = continued;
    retake();
    return;
  }
  const std::uint64_t resized = signals::resizedCount();
  if (resized != resizedSeen_) {
    resizedSeen_ = resized;
    if (active_) draw();
  }
}

void TerminalRenderer::stopAndRetake() {
  const bool wasActive = active_, held = keepHeld_;
  PictureSource* const pending = changedSource_;
  {
    const signals::BackgroundTerminalWrites shellMayHaveIt;
    keepHeld_ = true;
    close();
    keepHeld_ = false;
    giveBack();
  }
  signals::stopNow();
  keepHeld_ = held;
  takeRaw();
  changedSource_ = pending;
  if (wasActive) open();
}

// The terminal in its held mode again, and the whole screen drawn again (the screen closed and
// opened, so that every mode the library sets on the terminal is set again).
void TerminalRenderer::retake() {
  resizedSeen_ = signals::resizedCount();
  if (!active_) {
    setRawMode();
    return;
  }
  const bool held = keepHeld_;
  PictureSource* const pending = changedSource_;
  keepHeld_ = true;  // stays raw: the mode as found is not read again from a changed terminal
  close();
  changedSource_ = pending;
  open();
  keepHeld_ = held;
}

bool TerminalRenderer::start() {
  if (!usable()) return false;
  // The screen is written as UTF-8 whatever the locale says.
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    savedLocale_ = current != nullptr ? current : "C";
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "en_US.UTF-8");
  }
  measureFrames();
  // Frames in the line-drawing set are drawn with it even in a UTF-8 locale.
  if (display_.frameStyle() == FrameStyle::Lines) setenv("NCURSES_NO_UTF8_ACS", "0", 1);
  out_ = ::fdopen(::dup(fd_), "w");
  in_ = ::fdopen(::dup(fd_), "r");
  if (out_ == nullptr || in_ == nullptr) {
    error_ = "cannot use the terminal";
    return false;
  }
  screen_ = newterm(termName_.c_str(), static_cast<FILE*>(out_), static_cast<FILE*>(in_));
  if (screen_ == nullptr) {
    error_ = "the terminal cannot be driven";
    return false;
  }
  set_term(screen_);
  return true;
}

bool TerminalRenderer::open() {
  if (active_) return true;
  if (!takeRaw()) return false;
  if (screen_ == nullptr) {
    if (!start()) {
      if (!keepHeld_) giveBack();
      return false;
    }
    raw();
    noecho();
    nonl();
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    // Keys are read by the decoder, never by the library: it must not stop a refresh because
    // input is waiting.
    typeahead(-1);
    setRawMode();
    def_prog_mode();
    // What was typed before the screen was ever shown was typed blind (while the program
    // started): it is thrown away, as it is when the program ends.
    tcflush(fd_, TCIFLUSH);
    decoder_.discard();
    display_.startColours();
  } else {
    set_term(screen_);
    reset_prog_mode();
  }
  armTerminalRestore(fd_, saved_->mode, true);
  active_ = true;
  clearok(stdscr, TRUE);
  if (changedSource_ != nullptr) image_ = changedSource_->picture();
  changedSource_ = nullptr;
  draw();
  return true;
}

void TerminalRenderer::close() {
  changedSource_ = nullptr;
  if (!active_) return;
  active_ = false;
  set_term(screen_);
  curs_set(1);
  endwin();
  decoder_.discard();
  if (keepHeld_) {
    armTerminalRestore(fd_, saved_->mode, false);
  } else {
    giveBack();
  }
}

void TerminalRenderer::suspend() {
  close();
}

void TerminalRenderer::resume() {
  open();
}

void TerminalRenderer::clearConsole() {
  if (openTerminal()) writeAll(fd_, "\x1b[H\x1b[2J");
}

void TerminalRenderer::beep() {
  if (active_) ::beep();
}

void TerminalRenderer::present(const ScreenImage& image) {
  changedSource_ = nullptr;
  image_ = image;
  if (active_) draw();
}

void TerminalRenderer::changed(PictureSource& source) {
  changedSource_ = &source;
}

void TerminalRenderer::showChanges() {
  if (changedSource_ == nullptr) return;
  image_ = changedSource_->picture();
  changedSource_ = nullptr;
  if (active_) draw();
}

bool TerminalRenderer::sizeChanged() {
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  if (ws.ws_row == rows_ && ws.ws_col == columns_) return false;
  rows_ = ws.ws_row;
  columns_ = ws.ws_col;
  return true;
}

void TerminalRenderer::draw() {
  set_term(screen_);
  if (sizeChanged()) {
    resizeterm(rows_, columns_);
    clearok(stdscr, TRUE);
  }
  tooSmall_ = LINES < kScreenRows || COLS < kScreenColumns;
  if (tooSmall_) {
    display_.drawTooSmall(LINES, COLS);
    return;
  }
  display_.draw(image_);
}

}  // namespace kvr7
