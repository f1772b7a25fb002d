// The window engine: windows stacked on a virtual 80x25 CP932 screen, reached through a software
// interrupt with a 52-byte parameter block and through six far entry points.
//
// Interrupt: AX = function code, ES:BX = the parameter block.  The block holds the result word at
// 0, argument words 1 to 15 at offsets 2 to 30 (little-endian) and far pointers A to D at 0x20,
// 0x24, 0x28 and 0x2C (offset, then segment).  Result words: 0, a window number or a handle on
// success; 0xFFFF (-1) when the call is refused (unknown code, no such window, engine not open for
// drawing, arguments out of range, an address that is not mapped).
//
// Functions:
//   0x0000 open for drawing: every window is gone, the screen is empty, console output is shown
//          on the engine's screen from the console cursor (row 24, column 0) on.
//   0x0001 close for drawing: the display is an ordinary terminal again.
//   0x0002 open a window.  w1 kind (12: list window, drawn with a double-line frame; anything
//          else: a plain window with a single-line frame), w2 top, w3 left, w6 rows, w7 columns of
//          the text area (w4, w5 = top + rows, left + columns are accepted and not needed), w9
//          frame colour and w10 title colour (PC colours 0 to 15), B title (empty or null: none),
//          w11 the window's text attribute.  The frame lies one cell outside the text area and is
//          cut off at the screen's edges.  Result: the window's number.
//   0x0003 close window w1.  Windows are numbered by their place in the stack (1 at the bottom);
//          closing one moves the numbers of the windows above it down by one.
//   0x0004 show key-label line w1.
//   0x010B put text: w1 window, w2 row, w3 column, w4 attribute, B text (zero-terminated CP932;
//          a line end also ends it).  Clipped at the window's right edge; a full-width character
//          that would be cut there leaves a blank instead.
//   0x0116 get text: w1 window, w2 row, B buffer: the whole row (the window's width in bytes,
//          blanks included) and a terminating zero.
//   0x0117 get text range: w1 window, w2 row, w3 first, w4 last column (both included), B buffer.
//   0x0118 / 0x0119 scroll window w1: rows from w2 down to the bottom move up / down by w3 rows
//          (0 counts as 1); the freed rows are blank.
//   0x011A clear window w1.
//   0x011C show the text cursor in window w1 at that window's cursor.
//   0x0300 create a key-label line at row w1; it takes the next window number (the result),
//          is hidden until shown and is removed with 0x0003 like a window.
//   0x0301 set the labels of line w1 from the table at B: ten entries of 10 bytes (far pointer to
//          the text, 16-bit state: 5 labelled, 1 blank; 16-bit width; 16-bit zero).
//   0x0403 get entries: writes the six entry points (far pointers) into the table at A.
//
// Entries (arguments in the order the caller lists them; a far address is two words, offset then
// segment):
//   0 (window, character, attribute): writes the character at the window's cursor and moves the
//     cursor on (a full-width character is given as its lead byte, then its trail byte).
//   1 (window, variable offset, variable segment): the 4-byte variable receives the far address
//     of the window's flag word (bit 0x0001 open, bit 0x0004 the window receives the keys).
//   2 (window): the window becomes the one that receives the keys.
//   3 (buffer offset, buffer segment, mode): the next key's engine code (mode 2: 0 when none is
//     waiting; mode 0: waits for one through the clock).  The buffer is not used.
//   4 (window, row, column): moves the window's cursor.
//   5 (): hides the text cursor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_interface.h"
#include "engine/renderer.h"
#include "engine/screen_image.h"
#include "engine/text_grid.h"
#include "platform/clock/clock.h"
#include "platform/pc/far_memory.h"
#include "platform/pc/interrupts.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"

namespace kvr7 {

inline constexpr int kWeMaxWindows = 63;

// What a test or a host can see of an open window.
struct WindowInfo {
  bool keyLabels = false;  // a key-label line rather than a window
  int kind = 0;
  int top = 0, left = 0, rows = 0, columns = 0;
  std::string title;  // CP932
  std::uint8_t textAttribute = 0;
  int cursorRow = 0, cursorColumn = 0;
};

class WindowEngine final : private PictureSource {
 public:
  // memory, keyboard, clock and renderer must outlive the engine; console may be null.
  WindowEngine(FarMemory& memory, Keyboard& keyboard, Clock& clock, Renderer& renderer,
               RedirectableOutputStream* console);
  ~WindowEngine();
  WindowEngine(const WindowEngine&) = delete;
  WindowEngine& operator=(const WindowEngine&) = delete;

  // The software interrupt: AX = function code, ES:BX = parameter block.
  void handleInterrupt(Registers& registers);
  std::uint16_t callEntry(std::size_t entry, std::span<const std::uint16_t> args);

  // Open for drawing (0x0000) and closed again (0x0001).
  void openDrawing();
  void closeDrawing();
  bool isOpen() const { return open_; }

  int windowCount() const { return static_cast<int>(stack_.size()); }
  std::optional<WindowInfo> window(int number) const;
  // The composed picture (composed now when something has changed since).
  const ScreenImage& screen() { return picture(); }

  // Console output while open for drawing (also what the redirected console stream calls).
  void writeConsole(std::string_view cp932);
  ScreenCursor consoleCursor() const { return {true, consoleRow_, consoleColumn_}; }
  void setConsoleCursor(int row, int column);

 private:
  struct Label {
    std::string text;
    std::uint16_t state = 0, width = 0;
  };
  struct Window {
    Window(int rows, int columns) : grid(rows, columns) {}
    bool keyLabels = false;
    bool shown = true;
    int kind = 0;
    int top = 0, left = 0;
    std::string title;
    std::uint8_t frameColour = 0, titleColour = 0, textAttribute = 0;
    TextGrid grid;
    int cursorRow = 0, cursorColumn = 0;
    std::uint8_t pendingLead = 0;
    std::array<Label, 10> labels{};
  };
  class Block;

  std::uint16_t dispatch(std::uint16_t code, Block& block);
  std::uint16_t openWindow(Block& block);
  std::uint16_t closeWindow(int number);
  std::uint16_t putText(Block& block);
  std::uint16_t getText(Block& block, bool range);
  std::uint16_t scroll(Block& block, int direction);
  std::uint16_t createKeyLabels(int row);
  std::uint16_t setKeyLabels(Block& block);
  std::uint16_t writeEntries(Block& block);

  std::uint16_t entryPutChar(std::span<const std::uint16_t> args);
  std::uint16_t entryFlagAddress(std::span<const std::uint16_t> args);
  std::uint16_t entryGetKey(std::span<const std::uint16_t> args);
  std::optional<std::uint16_t> takeEngineKey();

  Window* find(int number, bool keyLabels = false);
  std::string readText(FarPtr p, std::size_t limit) const;
  void updateFlags();
  void compose();
  void drawWindow(const Window& w);
  void drawLabels(const Window& w);
  void consoleLineFeed();
  // Something on the screen has changed: the picture is composed again when the renderer (or
  // screen()) next asks for it.
  void changed();
  const ScreenImage& picture() override;

  FarMemory& memory_;
  Keyboard& keyboard_;
  Clock& clock_;
  Renderer& renderer_;
  RedirectableOutputStream* console_;

  bool open_ = false;
  std::vector<std::unique_ptr<Window>> stack_;  // window n is stack_[n - 1]
  const Window* keyWindow_ = nullptr;
  const Window* cursorWindow_ = nullptr;
  ScreenImage desktop_;  // the screen below the windows; console output goes here
  ScreenImage image_;    // the composed picture
  bool stale_ = false;   // image_ is older than the last change
  int consoleRow_ = kScreenRows - 1, consoleColumn_ = 0;
  std::uint8_t consoleLead_ = 0;

  std::array<std::uint16_t, kWeMaxWindows + 1> flagWords_{};
  FarPtr flagWordsAddress_;
  std::array<FarPtr, kEngineEntryCount> entryAddresses_{};
  // The entry procedures reach the engine through this; it is reset when the engine goes, so a
  // stale entry point does nothing.
  std::shared_ptr<WindowEngine*> self_;
};

}  // namespace kvr7
