// The engine's screen on the Windows console, drawn through the console's own cells
// (engine/windows/console_cells.h); the console's key events as the PC's keys.
//
// Drawing: the screen gets a screen buffer of its own (CreateConsoleScreenBuffer), made the
// active one while the screen is open, so the user's buffer, its text and its scrollback are
// given back untouched when it closes, for a shell or at the end, however the program ends
// (engine/windows/console_restore.h).  Each picture is written with one WriteConsoleOutputW of
// the rectangle that holds every changed cell.  No virtual terminal sequences are used: the cells
// and attributes of the console are those of the PC's text mode and work on every Windows
// console and under wine, where sequences draw wrong (a terminal) or not at all (the window).
// The buffer is kept as large as the console's window, so nothing scrolls; while the window is
// smaller than 80x25 a notice is shown instead of the screen and keys are held until it is made
// larger (only an ESC that breaks off a running operation is taken meanwhile).  A change of size
// comes as an input event, so a wait ends for it and it is drawn at the next look at the keys.
//
// Keys: ReadConsoleInputW with the console's processing of input off, so Ctrl-C, Ctrl-Z, Ctrl-S
// and Ctrl-Q are keys like any other; the key events become PC key codes
// (platform/terminal/windows/console_keys.h).  The console input handle is what the clock
// sleeps on: every event is read when it signals, so an idle wait costs nothing.  What was typed
// before the screen was first shown, or left unread when the keyboard is given back, is thrown
// away.  A Ctrl-Break while the keyboard is held only sets interruptRequested(); every key read
// is ESC from then on, and the program ends as the user would end it.
//
// Frames: at the first open the renderer writes one box-drawing character into its buffer and
// reads how far the cursor went: two columns (a console whose font draws them full-width) gives
// ASCII frames, as on a terminal; ConsoleOptions::frames chooses by hand.
#pragma once

#include <windows.h>

#include <array>
#include <deque>
#include <optional>
#include <string>

#include "engine/screen_display.h"
#include "engine/windows/console_cells.h"

namespace kvr7 {

struct ConsoleOptions {
  std::optional<FrameStyle> frames;       // nothing: measured at the first open
  std::optional<WideCellForm> wideCells;  // nothing: chosen for the console found
};

class ConsoleRenderer final : public ScreenDisplay {
 public:
  explicit ConsoleRenderer(Clock& clock, ConsoleOptions options = {});
  ~ConsoleRenderer() override;
  ConsoleRenderer(const ConsoleRenderer&) = delete;
  ConsoleRenderer& operator=(const ConsoleRenderer&) = delete;

  // ScreenDisplay
  bool usable() override;
  const std::string& error() const override { return error_; }
  bool holdKeyboard() override;
  void releaseKeyboard() override;
  void clearConsole() override;

  // Renderer
  bool open() override;
  void close() override;
  void present(const ScreenImage& image) override;
  // Taken when the screen is next shown: before keys are looked at, and before the clock sleeps.
  void changed(PictureSource& source) override;
  void beep() override;

  // Keyboard (keys only while the screen is open).
  bool keyWaiting() override;
  int takeKey() override;
  WaitHandle waitHandle() const override;
  bool takeInTyped() override;
  void discardTyped() override;
  bool needsLook() const override { return resized_; }
  bool takeHeldEscape() override;

  bool active() const { return active_; }
  FrameStyle frameStyle() const { return frames_; }
  WideCellForm wideCellForm() const { return form_; }
  // The columns the console advanced for the measured character (0: not measured).
  int measuredWidth() const { return measuredWidth_; }
  // The screen's own buffer (null until the first open), for reading back what was drawn.
  HANDLE screenBuffer() const { return screen_; }

 private:
  bool openConsole();
  bool takeKeyboard();
  void giveBackKeyboard();
  bool makeScreenBuffer();
  void measureFrames();
  void draw();
  void drawTooSmall();
  void writeCells(const ConsoleScreen& cells, int top, int left, int bottom, int right);
  void placeCursor(const ScreenCursor& cursor);
  // The console window (left, top, right, bottom) on the screen's buffer and the buffer's size.
  struct Geometry {
    std::array<SHORT, 4> window{};
    std::array<SHORT, 2> size{};
    friend bool operator==(const Geometry&, const Geometry&) = default;
  };
  bool readGeometry(Geometry& geometry) const;
  bool sizeChanged();
  void fitBuffer(const Geometry& now);
  void showChanges();
  bool readTyped();

  Clock& clock_;
  ConsoleOptions options_;
  HANDLE input_ = INVALID_HANDLE_VALUE;     // CONIN$
  HANDLE original_ = INVALID_HANDLE_VALUE;  // CONOUT$ as found: the user's screen buffer
  HANDLE screen_ = nullptr;                 // the screen's own buffer
  DWORD savedInputMode_ = 0;
  CONSOLE_CURSOR_INFO cursorShape_{25, TRUE};
  bool held_ = false;      // the input mode is the program's, savedInputMode_ holds the user's
  bool keepHeld_ = false;  // stays held when the screen closes (holdKeyboard)
  bool active_ = false;
  bool everShown_ = false;
  bool resized_ = false;  // a size event came and has not been drawn yet
  bool tooSmall_ = false;
  bool noticeShown_ = false;    // the notice is on the screen for the size of geometry_
  int rows_ = 0, columns_ = 0;  // the console window's size in cells
  Geometry geometry_;           // the console's as the screen was last drawn for it
  bool geometryKnown_ = false;
  FrameStyle frames_ = FrameStyle::Unicode;
  bool framesChosen_ = false;
  int measuredWidth_ = 0;
  WideCellForm form_ = WideCellForm::Marked;
  std::string error_;
  ScreenImage image_;
  PictureSource* changedSource_ = nullptr;
  ConsoleScreen shown_{};  // what the buffer holds, when shownValid_
  bool shownValid_ = false;
  std::optional<ScreenCursor> shownCursor_;
  std::deque<int> keys_;
};

}  // namespace kvr7
