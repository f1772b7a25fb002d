// The engine's screen on a real terminal: ncursesw draws (engine/terminal_display.h), the key
// decoder (platform/terminal/key_decoder.h) turns what the terminal sends into PC key codes for the
// PC's keyboard, and engine/terminal_restore.h gives the terminal back however the program ends.
//
// The terminal is raw while the program holds it: no echo, no line editing, and Ctrl-C, Ctrl-Z,
// Ctrl-S, Ctrl-Q and Ctrl-\ are keys like any other.  holdKeyboard() takes it so from the start
// of the program (before the screen opens), so that nothing typed while the program starts or
// waits is echoed; typed input that was not read is thrown away when the terminal is given back,
// so it never reaches the shell, and what was typed before the screen was first shown (typed
// blind while the program started) is thrown away too.  A SIGINT from outside while the terminal is
// held does not end the program at once: interruptRequested() turns true and every key read is ESC
// from then on, so the program leaves what it is doing and can end as the user would end it.
//
// Keys: everything the key decoder knows, typed characters as their CP932 bytes, ESC after a
// short wait (ESCDELAY, else 50 ms), and ESC followed at once by a digit as F1 to F10 (ESC 0 is
// F10).  While the terminal is smaller than 80x25 a notice is shown instead of the screen and keys
// are held until it is made larger; only an ESC that breaks off a running operation is taken
// meanwhile (takeHeldEscape, with the keys typed blind before it).  A resize (SIGWINCH) is drawn at
// the next look at the keyboard, and a wait for the programmer ends for that look at once.
//
// Stopping: SIGTSTP while the terminal is held is followed at the next look at the keyboard: the
// screen is closed and the terminal given back as found, the program stops, and when it goes on
// the terminal is taken raw again and the whole screen drawn again.  After a SIGSTOP, which cannot
// be caught, SIGCONT does the same taking again (the shell has put its own mode and text on the
// terminal meanwhile).
//
// Frames: at the first open, when the terminal answers a cursor position request, the renderer
// measures how wide it draws a box-drawing character; where that is two columns it draws frames
// in ASCII (engine/frame_style.h says why not in the line-drawing set).  TerminalOptions::frames
// chooses by hand.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/frame_style.h"
#include "engine/renderer.h"
#include "engine/screen_display.h"
#include "engine/terminal_display.h"
#include "platform/clock/clock.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/keyboard.h"

typedef struct screen SCREEN;

namespace kvr7 {

struct TerminalOptions {
  int fd = -1;                       // the terminal; -1: the controlling terminal (/dev/tty)
  std::string term;                  // its type; empty: $TERM
  std::uint32_t escDelayMs = 50;     // how long a lone ESC waits for the rest of a sequence
  std::optional<FrameStyle> frames;  // nothing: measured at the first open
  std::uint32_t measureMs = 150;     // how long the measurement waits for the terminal's answer
};

class TerminalRenderer final : public ScreenDisplay {
 public:
  explicit TerminalRenderer(Clock& clock, TerminalOptions options = {});
  ~TerminalRenderer() override;
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  // Checks that the terminal can show the screen; false with error() saying why (no terminal, or
  // one that cannot place the cursor).
  bool usable() override;
  // Takes the terminal raw without drawing anything (see the comment at the top); false when
  // there is no terminal.  releaseKeyboard() puts it back as found (before a shell runs).
  bool holdKeyboard() override;
  void releaseKeyboard() override;
  // Writes the cursor's home and the erase of the screen to the terminal.
  void clearConsole() override;

  // Renderer
  bool open() override;
  void close() override;
  void present(const ScreenImage& image) override;
  // Taken when the screen is next shown: before keys are looked at, and before the clock sleeps.
  void changed(PictureSource& source) override;
  void beep() override;

  // Keyboard (keys only while the terminal is taken for drawing).
  bool keyWaiting() override;
  int takeKey() override;
  WaitHandle waitHandle() const override;
  bool takeInTyped() override;
  std::uint64_t keyDueUs() const override;
  void discardTyped() override;
  bool needsLook() const override;
  bool takeHeldEscape() override;

  // Gives the terminal back (e.g. for a shell) and takes it again, keeping the picture.
  void suspend();
  void resume();

  bool active() const { return active_; }
  FrameStyle frameStyle() const { return display_.frameStyle(); }
  // The columns the terminal drew the measured character in (0: no answer, or not measured).
  int measuredWidth() const { return measuredWidth_; }
  // The terminal description in use (after a fallback), and why open() failed.
  const std::string& terminalName() const { return termName_; }
  const std::string& error() const override { return error_; }

 private:
  bool openTerminal();
  bool chooseDescription();
  bool start();
  bool takeRaw();
  void giveBack();
  void setRawMode();
  void measureFrames();
  void draw();
  void showChanges();
  bool sizeChanged();
  bool readTyped();
  void followSignals();
  void stopAndRetake();
  void retake();

  Clock& clock_;
  TerminalOptions options_;
  int fd_ = -1;
  SCREEN* screen_ = nullptr;
  void* in_ = nullptr;   // FILE*
  void* out_ = nullptr;  // FILE*
  bool active_ = false;
  bool raw_ = false;       // the terminal is in raw mode, saved_ holds its mode as found
  bool keepHeld_ = false;  // stays raw when the screen closes (holdKeyboard)
  bool measuring_ = false;
  bool tooSmall_ = false;
  int rows_ = 0, columns_ = 0;
  int measuredWidth_ = 0;
  std::string termName_;
  std::string error_;
  std::string savedLocale_;
  struct SavedMode;                   // the terminal's mode as the system keeps it
  std::unique_ptr<SavedMode> saved_;  // the terminal's mode as found
  ScreenImage image_;
  PictureSource* changedSource_ = nullptr;  // a picture changed since image_ was taken
  std::uint64_t continuedSeen_ = 0;         // SIGCONT and SIGWINCH counts already followed
  std::uint64_t resizedSeen_ = 0;
  KeyDecoder decoder_;
  TerminalDisplay display_;
};

}  // namespace kvr7
