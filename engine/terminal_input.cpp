// The renderer's input side: what the terminal sends, through the key decoder, as the PC's keys;
// and the one question the renderer asks the terminal itself, how wide it draws a box-drawing
// character.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "engine/terminal_renderer.h"

#include <curses.h>
#include <poll.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "engine/terminal_restore.h"
#include "platform/terminal/signals.h"

// <term.h> defines macros named after terminal capabilities; the ones that clash are not used.
#undef lines
#undef columns

namespace kvr7 {
namespace {

constexpr int kEsc = 0x1B;

bool hasLineSet() {
  const char* acsc = tigetstr(const_cast<char*>("acsc"));
  const char* smacs = tigetstr(const_cast<char*>("smacs"));
  const auto present = [](const char* s) {
    return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s != '\0';
  };
  if (!present(acsc) || !present(smacs)) return false;
  for (const char c : {'q', 'x', 'l', 'k', 'm', 'j'}) {
    bool found = false;
    for (const char* p = acsc; p[0] != '\0' && p[1] != '\0'; p += 2) found = found || p[0] == c;
    if (!found) return false;
  }
  return true;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// Asks the terminal where its cursor is after one box-drawing character: column 2 means it drew
// it one column wide, 3 two columns.  Without an answer within measureMs the frames stay Unicode.
// KVR7_FRAMES=lines on a terminal without a line-drawing set is ASCII.
void TerminalRenderer::measureFrames() {
  const char* term = termName_.c_str();
  TERMINAL* const current = cur_term;
  int err = 0;
  const bool lineSet = setupterm(const_cast<char*>(term), fd_, &err) == OK && hasLineSet();
  if (cur_term != current) del_curterm(cur_term);
  set_curterm(current);
  if (options_.frames) {
    display_.setFrameStyle(*options_.frames == FrameStyle::Lines && !lineSet ? FrameStyle::Ascii
                                                                             : *options_.frames);
    return;
  }
  measuring_ = true;
  decoder_.expectCursorReport(true);
  writeAll(fd_, "\r\xe2\x94\x80\x1b[6n");
  const std::uint64_t startUs = clock_.nowUs();
  std::optional<CursorReport> report;
  while (!report && clock_.nowUs() - startUs < std::uint64_t{options_.measureMs} * 1000u) {
    clock_.waitMs(1);
    readTyped();
    report = decoder_.takeCursorReport();
  }
  decoder_.expectCursorReport(false);
  measuring_ = false;
  writeAll(fd_, "\r   \r");
  measuredWidth_ = report ? report->column - 1 : 0;
  display_.setWideAmbiguous(measuredWidth_ == 2);
  display_.setOutputFd(fd_);
  display_.setFrameStyle(frameStyleForWidth(measuredWidth_));
}

// Hands every byte waiting on the terminal to the decoder; true when there was any.  The terminal
// is read only when poll says it has something, so the read never waits.
bool TerminalRenderer::readTyped() {
  bool any = false;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLIN) == 0) break;
    char buffer[256];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), clock_.nowUs());
    any = true;
  }
  return any;
}

bool TerminalRenderer::keyWaiting() {
  followSignals();
  if (!active_) return false;
  showChanges();
  if (interruptRequested()) return true;
  readTyped();
  decoder_.expire(clock_.nowUs());
  if (sizeChanged() || tooSmall_) {
    // Redrawn at the new size; keys stay held while the notice is shown.
    rows_ = 0;
    draw();
    if (tooSmall_) return false;
  }
  return decoder_.hasKey();
}

int TerminalRenderer::takeKey() {
  if (!keyWaiting()) return -1;
  if (interruptRequested()) return kEsc;
  return decoder_.takeKey();
}

int TerminalRenderer::waitFd() const {
  // The clock asks for the descriptor just before it sleeps: the last moment to bring the screen
  // up to date with what the program has drawn.
  const_cast<TerminalRenderer*>(this)->showChanges();
  return active_ || measuring_ ? fd_ : -1;
}

bool TerminalRenderer::takeInTyped() {
  if (waitFd() < 0) return false;
  return readTyped();
}

std::uint64_t TerminalRenderer::keyDueUs() const {
  return decoder_.dueUs();
}

bool TerminalRenderer::needsLook() const {
  return raw_ && (signals::stopRequestPending() || signals::continuedCount() != continuedSeen_ ||
                  signals::resizedCount() != resizedSeen_);
}

bool TerminalRenderer::takeHeldEscape() {
  if (!active_ || !tooSmall_) return false;
  readTyped();
  decoder_.expire(clock_.nowUs());
  return decoder_.takeThroughEscape();
}

void TerminalRenderer::discardTyped() {
  showChanges();
  if (active_) readTyped();
  decoder_.discard();
}

}  // namespace kvr7
