// The engine's screen on a real terminal, through ncursesw: the CP932 screen written as UTF-8,
// colours for the attribute values, and the terminal's keys turned into PC key codes (a plain key
// as its byte, an extended key as 0 and its scan code) for the PC's keyboard.
//
// Keys: F1 to F10, Shift-F1 (the engine's help key), the arrows, Home, End, PgUp, PgDn, Insert,
// Delete, Backspace, Enter, Esc (after a short delay), and ESC followed at once by a digit as
// F1 to F10 (ESC 0 is F10).  Typed characters become their CP932 bytes.
//
// The display: every cell is placed at its own column (a full-width character the terminal draws
// one column wide is followed by a blank, so a row never shifts); a terminal smaller than 80x25
// shows a notice instead of the screen until it is made larger; an unknown TERM falls back to a
// basic description.  close() (and suspend() for a shell) gives back an ordinary terminal, as do
// SIGTERM, SIGHUP, SIGINT, SIGQUIT and the fatal signals before the program ends.
#pragma once

#include <termios.h>

#include <deque>
#include <string>

#include "engine/renderer.h"
#include "platform/clock.h"
#include "platform/keyboard.h"

typedef struct screen SCREEN;

namespace kvr7 {

struct TerminalOptions {
  int fd = -1;           // the terminal; -1: the controlling terminal (/dev/tty)
  std::string term;      // its type; empty: $TERM
  int escDelayMs = 25;   // wait after ESC for the rest of an escape sequence
  int escDigitMs = 100;  // a digit this soon after ESC makes a function key
};

class TerminalRenderer final : public Renderer, public Keyboard {
 public:
  explicit TerminalRenderer(Clock& clock, TerminalOptions options = {});
  ~TerminalRenderer() override;
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  // Renderer
  bool open() override;
  void close() override;
  void present(const ScreenImage& image) override;
  void beep() override;

  // Keyboard (keys only while the terminal is taken for drawing).
  bool keyWaiting() override;
  int takeKey() override;

  // Gives the terminal back (e.g. for a shell) and takes it again, keeping the picture.
  void suspend();
  void resume();

  bool active() const { return active_; }
  // The terminal description in use (after a fallback), and why open() failed.
  const std::string& terminalName() const { return termName_; }
  const std::string& error() const { return error_; }

 private:
  bool start();
  void defineExtraKeys();
  void draw();
  void drawTooSmall(int rows, int columns);
  void checkSize();
  void pump();
  void handleCharacter(unsigned int ch);
  void handleKeyCode(int key);
  void pushExtended(int scanCode);
  short colourPair(short fg, short bg);

  Clock& clock_;
  TerminalOptions options_;
  int fd_ = -1;
  SCREEN* screen_ = nullptr;
  void* in_ = nullptr;   // FILE*
  void* out_ = nullptr;  // FILE*
  bool active_ = false;
  bool colours_ = false;
  std::string termName_;
  std::string error_;
  std::string savedLocale_;
  termios saved_{};  // the terminal's mode as found
  ScreenImage image_;
  std::deque<int> codes_;
  bool escPending_ = false;
  std::uint64_t escAtUs_ = 0;
  short pairs_[8][8] = {};
  short nextPair_ = 1;
};

}  // namespace kvr7
