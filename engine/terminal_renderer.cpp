/*
 * Paints a character-cell image on a terminal through ncurses and turns what is typed there into
 * PC key codes. open() takes the terminal and arms a restore path kept in a global; close() undoes
 * both but keeps the curses screen, so a later open() just resumes it. present() stores the image,
 * and draw() turns its cells into styles, colour pairs and wide characters. Keys go the other way:
 * pump() drains curses into codes_, the queue that keyWaiting() and takeKey() look at. A hooked
 * signal or exit() while the terminal is held gives it back from the global.
 */
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "engine/terminal_renderer.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/text.h"

// <term.h> defines macros named after terminal capabilities; the ones that clash are not used.
#undef lines
#undef columns

namespace kvr7 {
namespace {

// What a signal handler needs to give the terminal back.  A handler can reach no object, so this
// is the one piece of state kept outside the renderer: it is filled while the terminal is taken
// and emptied when it is given back.
struct TerminalRestore {
  int fd = -1;
  termios saved{};
  // The restore bytes are looked up in advance because a signal handler must not call into the
  // terminal library; write() and tcsetattr() are allowed there.
  std::array<char, 512> sequence{};
  std::size_t length = 0;
  // Nonzero while there is something to give back. Both the handler and ordinary code touch it,
  // hence the type.
  volatile std::sig_atomic_t armed = 0;
  bool atExitRegistered = false;
  std::array<struct sigaction, 9> previous{};  // the program's own actions, put back on close
  // Marks the signals whose action is currently restoreOnSignal, so that disarming puts back just
  // those.
  std::array<bool, 9> hooked{};
};
TerminalRestore gRestore;

// The position in this list is also the index into previous and hooked, so all three must keep the
// same length.
constexpr std::array<int, 9> kRestoreSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                                SIGABRT, SIGBUS, SIGFPE, SIGILL};

std::size_t signalIndex(int signalNumber) {
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    if (kRestoreSignals[i] == signalNumber) return i;
  }
  // Not reached from the handler, which is installed for listed signals alone.
  return 0;
}

void restoreTerminalNow() {
  if (gRestore.armed == 0) return;
  // Cleared before the work starts, so a second signal, or exit() after a signal, does not write
  // the sequence again.
  gRestore.armed = 0;
  std::size_t done = 0;
  while (done < gRestore.length) {
    const ssize_t n = ::write(gRestore.fd, gRestore.sequence.data() + done, gRestore.length - done);
    // A failed write ends the output but not the restore: the terminal mode below is still put
    // back.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  tcsetattr(gRestore.fd, TCSANOW, &gRestore.saved);
}

// Gives the terminal back, then lets the signal do what it did before the terminal was taken.
void restoreOnSignal(int signalNumber) {
  restoreTerminalNow();
  const std::size_t i = signalIndex(signalNumber);
  sigaction(signalNumber, &gRestore.previous[i], nullptr);
  gRestore.hooked[i] = false;
  // The signal is blocked while its handler runs, so this one stays pending and takes effect under
  // the previous action once the handler returns.
  std::raise(signalNumber);
}

void restoreAtExit() {
  restoreTerminalNow();
}

// Adds one capability string to the restore sequence. It needs a current terminal, so newterm()
// must have run. tigetstr() gives null for a capability the terminal lacks and -1 for a name that
// is no string capability; both are skipped. One that does not fit is left out whole, since half
// an escape sequence would garble the terminal.
void appendCapability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
  const std::size_t n = std::strlen(value);
  if (gRestore.length + n > gRestore.sequence.size()) return;
  std::memcpy(gRestore.sequence.data() + gRestore.length, value, n);
  gRestore.length += n;
}

// Builds the restore sequence and hooks the signals. Relies on saveSignalActions() having filled
// previous, because that decides which signals may be hooked.
void armRestore(int fd, const termios& saved) {
  gRestore.fd = fd;
  gRestore.saved = saved;
  gRestore.length = 0;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) appendCapability(cap);
  // Set after the sequence and mode are complete, so that a handler cannot send a half-built
  // sequence.
  gRestore.armed = 1;
  struct sigaction action {};
  action.sa_handler = restoreOnSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    if (gRestore.hooked[i]) continue;
    if (gRestore.previous[i].sa_handler == SIG_IGN) continue;  // an ignored signal stays so
    // A signal the program catches itself is the program's to end with: it closes the screen.
    if (gRestore.previous[i].sa_handler != SIG_DFL) continue;
    gRestore.hooked[i] = true;
    sigaction(kRestoreSignals[i], &action, nullptr);
  }
  if (!gRestore.atExitRegistered) {
    // An atexit registration cannot be withdrawn, so it is made once; after a close it finds armed
    // at 0 and does nothing.
    gRestore.atExitRegistered = true;
    std::atexit(restoreAtExit);
  }
}

// The program's own signal actions, taken before the terminal library puts in its own.
void saveSignalActions() {
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    // With a null new action, sigaction() just reads the current one.
    sigaction(kRestoreSignals[i], nullptr, &gRestore.previous[i]);
  }
}

void disarmRestore() {
  // Goes first: a signal arriving during the loop then finds nothing to restore and merely passes
  // on to the previous action.
  gRestore.armed = 0;
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    if (!gRestore.hooked[i]) continue;
    sigaction(kRestoreSignals[i], &gRestore.previous[i], nullptr);
    gRestore.hooked[i] = false;
  }
}

// Tries a terminal description without disturbing the one in use. Passing &err makes setupterm()
// report failure instead of ending the program. On success it has made a new current terminal,
// which is freed before the old one is put back.
bool terminalKnown(const std::string& name, int fd) {
  TERMINAL* const current = cur_term;
  int err = 0;
  const bool known = setupterm(const_cast<char*>(name.c_str()), fd, &err) == OK;
  if (known && cur_term != current) del_curterm(cur_term);
  set_curterm(current);
  return known;
}

// PC colour (bit 0 blue, 1 green, 2 red, 3 bright) to a curses colour.
short cursesColourOfPc(std::uint8_t pc) {
  // Curses numbers red 1, green 2 and blue 4, so red and blue trade places: PC 1 (blue) becomes 4,
  // and PC 6 (green and red) becomes 3, yellow. The bright bit is ignored here; callers turn it
  // into bold if they want it.
  return static_cast<short>(((pc & 1) ? COLOR_BLUE : 0) | ((pc & 2) ? COLOR_GREEN : 0) |
                            ((pc & 4) ? COLOR_RED : 0));
}

// Attribute bits 5 to 7 (blue, red, green) to a curses colour.
short cursesColourOfAttribute(std::uint8_t attr) {
  // For example 0xC0 (red and green) gives 3, yellow, and 0xE0 gives 7, white.
  return static_cast<short>(((attr & 0x20) ? COLOR_BLUE : 0) | ((attr & 0x40) ? COLOR_RED : 0) |
                            ((attr & 0x80) ? COLOR_GREEN : 0));
}

struct Style {
  short fg = COLOR_WHITE, bg = COLOR_BLACK;
  attr_t attrs = A_NORMAL;
};

constexpr short kWindowBackground = COLOR_BLUE;

// The colours of a text attribute: bits 5-7 the colour, bit 2 reverse, bit 1 blink, bit 3
// underline.  Colour 0 (the field under edit) is black on cyan.
Style textStyle(std::uint8_t attr, bool colours) {
  // With colours, 0xE0 gives bold white on blue and 0xE4 gives black on white. Plain blue, 0x20,
  // would vanish against the blue window, so it gets a white background. Without colours the
  // difference is carried by reverse, underline and bold instead.
  Style s;
  const short colour = cursesColourOfAttribute(attr);
  const bool reverse = (attr & 0x04) != 0;
  if (!colours) {
    if (reverse) s.attrs |= A_REVERSE;
    if (colour == COLOR_BLACK) s.attrs |= A_UNDERLINE;
    if (reverse && colour == COLOR_YELLOW) s.attrs |= A_BOLD;
    if (reverse && colour == COLOR_RED) s.attrs |= A_UNDERLINE;
  } else if (reverse) {
    s.fg = COLOR_BLACK;
    s.bg = colour == COLOR_BLACK ? COLOR_WHITE : colour;
  } else if (colour == COLOR_BLACK) {
    s.fg = COLOR_BLACK;
    s.bg = COLOR_CYAN;
  } else {
    s.fg = colour;
    s.bg = colour == kWindowBackground ? COLOR_WHITE : kWindowBackground;
    s.attrs |= A_BOLD;
  }
  if (attr & 0x02) s.attrs |= A_BLINK;
  if (attr & 0x08) s.attrs |= A_UNDERLINE;
  return s;
}

Style cellStyle(const ScreenCell& cell, bool colours) {
  Style s;
  switch (cell.layer) {
    case CellLayer::Desktop:
      break;
    case CellLayer::Window:
    case CellLayer::Labels:
      if (cell.kind == CellKind::Blank) {
        // Blank cells return early so that their attribute byte does not colour the empty window
        // area.
        s.bg = colours ? kWindowBackground : COLOR_BLACK;
        return s;
      }
      return textStyle(cell.attr, colours);
    case CellLayer::Frame:
      s.fg = cursesColourOfPc(cell.attr);
      // A blue frame would be invisible on the blue window background.
      if (s.fg == kWindowBackground) s.fg = COLOR_WHITE;
      s.bg = colours ? kWindowBackground : COLOR_BLACK;
      if ((cell.attr & 8) || cell.doubleLine) s.attrs |= A_BOLD;
      break;
    case CellLayer::Title:
      s.fg = COLOR_WHITE;
      s.bg = colours ? cursesColourOfPc(cell.attr) : COLOR_BLACK;
      // Without colours the title bar cannot stand out by its background, so it is shown in
      // reverse.
      s.attrs |= colours ? A_BOLD : A_REVERSE;
      break;
  }
  return s;
}

// One character of the screen as a wide character, or 0 when it cannot be shown.
wchar_t wideOf(std::string_view cp932) {
  const std::string utf8 = utf8FromSjis(cp932);
  std::mbstate_t state{};
  wchar_t wc = 0;
  const std::size_t n = std::mbrtowc(&wc, utf8.data(), utf8.size(), &state);
  // -1 is an invalid sequence and -2 an incomplete one, which includes empty input. The caller
  // shows the resulting 0 as a question mark.
  if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return 0;
  return wc;
}

wchar_t wideOfUtf8(const char* utf8) {
  std::mbstate_t state{};
  wchar_t wc = 0;
  const std::size_t n = std::mbrtowc(&wc, utf8, std::strlen(utf8), &state);
  return n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) ? L'?' : wc;
}

}  // namespace

TerminalRenderer::TerminalRenderer(Clock& clock, TerminalOptions options)
    : clock_(clock), options_(std::move(options)) {}

// The order matters: the curses screen uses both streams, so it is deleted before they are closed.
// Each stream has its own duplicate of the descriptor, so fd_ is closed separately. The null and
// -1 checks also cover a start() that failed halfway.
TerminalRenderer::~TerminalRenderer() {
  if (active_) close();
  if (screen_ != nullptr) {
    delscreen(screen_);
    screen_ = nullptr;
  }
  if (out_ != nullptr) std::fclose(static_cast<FILE*>(out_));
  if (in_ != nullptr) std::fclose(static_cast<FILE*>(in_));
  if (fd_ >= 0) ::close(fd_);
  if (!savedLocale_.empty()) std::setlocale(LC_CTYPE, savedLocale_.c_str());
}

// Both forms of the cursor and editing keys (application and normal mode) and the function key
// forms of the common terminals, whatever the terminal description lists.
void TerminalRenderer::defineExtraKeys() {
  static constexpr struct {
    const char* sequence;
    int key;
  } kKeys[] = {
      {"\033[A", KEY_UP},     {"\033OA", KEY_UP},      {"\033[B", KEY_DOWN},
      {"\033OB", KEY_DOWN},   {"\033[C", KEY_RIGHT},   {"\033OC", KEY_RIGHT},
      {"\033[D", KEY_LEFT},   {"\033OD", KEY_LEFT},    {"\033[H", KEY_HOME},
      {"\033OH", KEY_HOME},   {"\033[1~", KEY_HOME},   {"\033[F", KEY_END},
      {"\033OF", KEY_END},    {"\033[4~", KEY_END},    {"\033[2~", KEY_IC},
      {"\033[3~", KEY_DC},    {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
      {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},
      {"\033OS", KEY_F(4)},   {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},
      {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},  {"\033[15~", KEY_F(5)},
      {"\033[17~", KEY_F(6)}, {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},
      {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[1;2P", KEY_F(13)},
      {"\033O2P", KEY_F(13)}, {"\033[25~", KEY_F(13)},
  };
  for (const auto& k : kKeys) {
    // A sequence already bound to the right key is left alone; one bound to something else, or to
    // nothing, is bound anew.
    if (key_defined(k.sequence) != k.key) define_key(k.sequence, k.key);
  }
}

// Opens the terminal, settles locale and description, and creates the curses screen. On failure
// error_ says why, and what was already opened stays in the members for the destructor.
bool TerminalRenderer::start() {
  fd_ = options_.fd >= 0 ? ::dup(options_.fd) : ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::string("cannot open the terminal: ") + std::strerror(errno);
    return false;
  }
  if (!isatty(fd_) || tcgetattr(fd_, &saved_) != 0) {
    error_ = "the display is not a terminal";
    return false;
  }
  // The screen is written as UTF-8 whatever the locale says.
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Copied at once, because the next setlocale() call may overwrite the string. An empty
    // savedLocale_ tells the destructor that the locale was not touched.
    savedLocale_ = current != nullptr ? current : "C";
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "en_US.UTF-8");
  }
  std::string name = options_.term;
  if (name.empty()) {
    const char* env = std::getenv("TERM");
    name = env != nullptr ? env : "";
  }
  if (name.empty() || !terminalKnown(name, fd_)) {
    name.clear();
    for (const char* basic : {"ansi", "vt100", "dumb"}) {
      if (terminalKnown(basic, fd_)) {
        name = basic;
        break;
      }
    }
  }
  if (name.empty()) {
    error_ = "no terminal description found";
    return false;
  }
  termName_ = name;
  out_ = ::fdopen(::dup(fd_), "w");
  in_ = ::fdopen(::dup(fd_), "r");
  if (out_ == nullptr || in_ == nullptr) {
    error_ = "cannot use the terminal";
    return false;
  }
  screen_ = newterm(name.c_str(), static_cast<FILE*>(out_), static_cast<FILE*>(in_));
  if (screen_ == nullptr) {
    error_ = "the terminal cannot be driven";
    return false;
  }
  set_term(screen_);
  return true;
}

bool TerminalRenderer::open() {
  if (active_) return true;
  if (screen_ == nullptr) {
    // Must come before start(), whose newterm() call may install handlers of its own; otherwise
    // those would be taken for the program's.
    saveSignalActions();
    if (!start()) return false;
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(options_.escDelayMs);
    // Ctrl-C still ends the program (the signal handler restores the terminal first), while
    // Ctrl-S and Ctrl-Q reach the program as keys.
    termios mode{};
    if (tcgetattr(fd_, &mode) == 0) {
      mode.c_lflag |= ISIG;
      tcsetattr(fd_, TCSANOW, &mode);
    }
    // Records the mode with ISIG switched back on, which is what reset_prog_mode() brings back on
    // a later open. Done earlier, it would record Ctrl-C as a plain key.
    def_prog_mode();
    colours_ = has_colors();
    if (colours_) {
      start_color();
      // The number of pairs is known only after start_color(). With fewer colours or pairs than
      // this, the monochrome styles are used.
      colours_ = COLORS >= 8 && COLOR_PAIRS >= 16;
    }
    defineExtraKeys();
  } else {
    set_term(screen_);
    reset_prog_mode();
  }
  armRestore(fd_, saved_);
  active_ = true;
  // What is on the terminal may no longer match what curses remembers, for instance after a shell
  // ran, so the whole screen is repainted.
  clearok(stdscr, TRUE);
  draw();
  return true;
}

void TerminalRenderer::close() {
  if (!active_) return;
  active_ = false;
  escPending_ = false;
  codes_.clear();
  set_term(screen_);
  curs_set(1);
  endwin();
  // Comes after endwin(), so a signal during the closing still restores the terminal.
  disarmRestore();
}

void TerminalRenderer::suspend() {
  close();
}
void TerminalRenderer::resume() {
  open();
}

void TerminalRenderer::beep() {
  if (active_) ::beep();
}

void TerminalRenderer::present(const ScreenImage& image) {
  // Kept even while closed, so the next open() shows the latest image.
  image_ = image;
  if (active_) draw();
}

// Hands out colour pairs on first use and remembers them; 0 in pairs_ means none yet. White on
// black uses curses' default pair 0, and so does a combination that comes after the pairs run out.
short TerminalRenderer::colourPair(short fg, short bg) {
  if (!colours_) return 0;
  short& pair = pairs_[fg & 7][bg & 7];
  if (pair == 0) {
    if (fg == COLOR_WHITE && bg == COLOR_BLACK) return 0;
    if (nextPair_ >= COLOR_PAIRS) return 0;
    pair = nextPair_++;
    init_pair(pair, fg, bg);
  }
  return pair;
}

void TerminalRenderer::checkSize() {
  winsize ws{};
  // Some terminals report a size of zero; the known size is then kept.
  if (ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  if (ws.ws_row != LINES || ws.ws_col != COLS) {
    resizeterm(ws.ws_row, ws.ws_col);
    clearok(stdscr, TRUE);
  }
}

void TerminalRenderer::drawTooSmall(int rows, int columns) {
  erase();
  const std::string text = "The terminal is " + std::to_string(columns) + "x" +
                           std::to_string(rows) +
                           "; kvr7 needs at least 80x25. Please make the window larger.";
  int r = 0, c = 0;
  for (const char ch : text) {
    if (r >= rows) break;
    mvaddch(r, c, static_cast<chtype>(ch));
    // Wraps by hand: at 40 columns the 41st character starts row 1. Text past the last row is cut.
    if (++c >= columns) {
      c = 0;
      ++r;
    }
  }
  curs_set(0);
  refresh();
}

void TerminalRenderer::draw() {
  set_term(screen_);
  checkSize();
  if (LINES < kScreenRows || COLS < kScreenColumns) {
    drawTooSmall(LINES, COLS);
    return;
  }
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const ScreenCell& cell = image_.at(r, c);
      const Style style = cellStyle(cell, colours_);
      const short pair = colourPair(style.fg, style.bg);
      wchar_t text[2] = {L' ', L'\0'};
      bool filler = false;
      if (cell.kind == CellKind::Single) {
        const char byte = static_cast<char>(cell.byte);
        // A single byte goes through the same CP932 conversion as a pair.
        text[0] = wideOf(std::string_view(&byte, 1));
      } else if (cell.kind == CellKind::Lead && c + 1 < kScreenColumns) {
        const char pairBytes[2] = {static_cast<char>(cell.byte),
                                   static_cast<char>(image_.at(r, c + 1).byte)};
        text[0] = wideOf(std::string_view(pairBytes, 2));
        // A two-byte character should fill two columns, but some are one column wide in the
        // locale's tables. Those, and unprintable ones replaced by a question mark, need a blank
        // after them.
        const int width = text[0] != 0 ? wcwidth(text[0]) : -1;
        if (width < 1 || width > 2) text[0] = L'?';
        filler = width != 2;
      } else if (cell.kind == CellKind::Frame) {
        text[0] = wideOfUtf8(frameGlyphUtf8(cell.glyph, cell.doubleLine));
      }
      // Anything but a Lead cell must take exactly one column, or the rest of the row would shift.
      if (text[0] == 0 || (cell.kind != CellKind::Lead && wcwidth(text[0]) != 1)) text[0] = L'?';
      cchar_t cc{};
      setcchar(&cc, text, style.attrs, pair, nullptr);
      mvadd_wch(r, c, &cc);
      if (cell.kind == CellKind::Lead && c + 1 < kScreenColumns) {
        // Steps over the trail cell, whose byte has already been used.
        ++c;
        if (filler) {
          // The terminal draws this character one column wide: a blank keeps the row in step.
          const wchar_t blank[2] = {L' ', L'\0'};
          setcchar(&cc, blank, style.attrs, pair, nullptr);
          mvadd_wch(r, c, &cc);
        }
      }
    }
  }
  if (image_.cursor.visible) {
    curs_set(1);
    // Placed after the cells are written, since writing them moves the curses cursor; refresh()
    // leaves the terminal's cursor here.
    move(image_.cursor.row, image_.cursor.column);
  } else {
    curs_set(0);
  }
  refresh();
}

// An extended key is two codes in the queue, 0 and then the scan code, so a reader needs two
// takeKey() calls for it.
void TerminalRenderer::pushExtended(int scanCode) {
  codes_.push_back(0);
  codes_.push_back(scanCode);
}

void TerminalRenderer::handleCharacter(unsigned int ch) {
  if (escPending_) {
    escPending_ = false;
    if (ch >= '0' && ch <= '9') {
      // ESC then 3 gives kF1 + 2, which is F3; ESC then 0 gives F10.
      pushExtended(ch == '0' ? scan::kF10 : scan::kF1 + static_cast<int>(ch - '1'));
      return;
    }
    // No digit followed, so the held ESC is a key of its own, queued ahead of this character.
    // After ESC ESC the first is queued and the second is held.
    codes_.push_back(0x1B);
  }
  if (ch == 0x1B) {
    escPending_ = true;
    escAtUs_ = clock_.nowUs();
    return;
  }
  if (ch == '\n' || ch == '\r') {
    codes_.push_back(0x0D);
  } else if (ch == 0x7F) {
    codes_.push_back(0x08);
  } else if (ch < 0x80) {
    codes_.push_back(static_cast<int>(ch));
  } else {
    char utf8[MB_LEN_MAX] = {};
    std::mbstate_t state{};
    const std::size_t n = std::wcrtomb(utf8, static_cast<wchar_t>(ch), &state);
    if (n == static_cast<std::size_t>(-1)) return;
    for (const char b : sjis(std::string_view(utf8, n))) {
      // The unsigned cast keeps bytes from 0x80 up positive; 0xFF would otherwise read as the -1
      // that takeKey() returns for no key.
      codes_.push_back(static_cast<unsigned char>(b));
    }
  }
}

void TerminalRenderer::handleKeyCode(int key) {
  if (escPending_) {
    escPending_ = false;
    // A held ESC was typed before this key, so it is queued first.
    codes_.push_back(0x1B);
  }
  if (key >= KEY_F(1) && key <= KEY_F(10)) {
    pushExtended(scan::kF1 + (key - KEY_F(1)));
    return;
  }
  if (key >= KEY_F(13) && key <= KEY_F(22)) {  // Shift-F1 to Shift-F10
    // Shift-F1 gives 0x54, Shift-F2 0x55, and so on up to 0x5D for Shift-F10.
    pushExtended(0x54 + (key - KEY_F(13)));
    return;
  }
  switch (key) {
    case KEY_F(11):
      return pushExtended(0x85);
    case KEY_F(12):
      return pushExtended(0x86);
    case KEY_UP:
      return pushExtended(scan::kUp);
    case KEY_DOWN:
      return pushExtended(scan::kDown);
    case KEY_LEFT:
      return pushExtended(scan::kLeft);
    case KEY_RIGHT:
      return pushExtended(scan::kRight);
    case KEY_HOME:
      return pushExtended(scan::kHome);
    case KEY_END:
      return pushExtended(scan::kEnd);
    case KEY_PPAGE:
      return pushExtended(scan::kPgUp);
    case KEY_NPAGE:
      return pushExtended(scan::kPgDn);
    case KEY_IC:
      return pushExtended(scan::kInsert);
    case KEY_DC:
      return pushExtended(scan::kDelete);
    case KEY_BTAB:
      return pushExtended(0x0F);
    case KEY_BACKSPACE:
      codes_.push_back(0x08);
      return;
    case KEY_ENTER:
      codes_.push_back(0x0D);
      return;
    case KEY_RESIZE:
      clearok(stdscr, TRUE);
      draw();
      return;
    default:
      return;  // a key the PC keyboard does not have
  }
}

void TerminalRenderer::pump() {
  if (!active_) return;
  set_term(screen_);
  for (;;) {
    wint_t ch = 0;
    const int r = wget_wch(stdscr, &ch);
    // The window is in nodelay mode, so ERR means that no input is left, and the loop does not
    // block.
    if (r == ERR) break;
    if (r == KEY_CODE_YES) {
      handleKeyCode(static_cast<int>(ch));
    } else {
      handleCharacter(static_cast<unsigned int>(ch));
    }
  }
  // Checked after the input is drained, so a digit that has already arrived still joins its ESC
  // even if the wait has run out. The wait is in milliseconds and the clock in microseconds: 500
  // ms is compared as 500000.
  if (escPending_ &&
      clock_.nowUs() - escAtUs_ >= static_cast<std::uint64_t>(options_.escDigitMs) * 1000u) {
    escPending_ = false;
    codes_.push_back(0x1B);
  }
}

bool TerminalRenderer::keyWaiting() {
  pump();
  // A held ESC does not count as a waiting key until its wait is over.
  return !codes_.empty();
}

int TerminalRenderer::takeKey() {
  pump();
  if (codes_.empty()) return -1;
  const int code = codes_.front();
  codes_.pop_front();
  return code;
}

}  // namespace kvr7
