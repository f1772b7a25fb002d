// The console renderer's screen side: the console's handles, the screen's own buffer, drawing and
// the size of the console's window.  The keys are in console_input.cpp.
#include "engine/windows/console_renderer.h"

#include <algorithm>

#include "engine/windows/console_restore.h"
#include "platform/base/windows/wide_text.h"

namespace kvr7 {
namespace {

constexpr WORD kBlankAttribute = 0x07;  // the desktop: white on black
// The input mode while the program holds the keyboard: key and size events only, none of the
// console's own processing (Ctrl-C a key, no line editing, no echo).  Quick edit (selecting with
// the mouse) and insert mode stay as the user has them.
constexpr DWORD kKeptInputModes = ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE;

DWORD heldInputMode(DWORD found) {
  return ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | (found & kKeptInputModes);
}

HANDLE openConsoleFile(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// wine's console: its outputs take full-width characters in forms of their own (console_cells.h).
// Its window is shown for wineconsole; on a terminal the window it keeps is hidden.
WideCellForm wideCellFormOfConsole() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) {
    return WideCellForm::Marked;
  }
  const HWND window = GetConsoleWindow();
  return window != nullptr && IsWindowVisible(window) ? WideCellForm::WineWindow
                                                      : WideCellForm::WineTerminal;
}

void closeHandle(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

}  // namespace

ConsoleRenderer::ConsoleRenderer(Clock& clock, ConsoleOptions options)
    : clock_(clock), options_(options) {}

ConsoleRenderer::~ConsoleRenderer() {
  if (active_) close();
  releaseKeyboard();
  if (screen_ != nullptr) CloseHandle(screen_);
  closeHandle(input_);
  closeHandle(original_);
}

bool ConsoleRenderer::openConsole() {
  if (input_ != INVALID_HANDLE_VALUE) return true;
  input_ = openConsoleFile(L"CONIN$");
  original_ = openConsoleFile(L"CONOUT$");
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (input_ == INVALID_HANDLE_VALUE || original_ == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(input_, &mode) || !GetConsoleScreenBufferInfo(original_, &info)) {
    error_ = "cannot open the console: " + windowsErrorText(GetLastError()) +
             "; kvr7 needs a console window (a Command Prompt or Windows Terminal)";
    closeHandle(input_);
    closeHandle(original_);
    return false;
  }
  return true;
}

bool ConsoleRenderer::usable() {
  return openConsole();
}

bool ConsoleRenderer::holdKeyboard() {
  if (!takeKeyboard()) return false;
  keepHeld_ = true;
  return true;
}

void ConsoleRenderer::releaseKeyboard() {
  keepHeld_ = false;
  if (!active_) giveBackKeyboard();
}

bool ConsoleRenderer::takeKeyboard() {
  if (held_) return true;
  if (!openConsole()) return false;
  GetConsoleMode(input_, &savedInputMode_);
  SetConsoleMode(input_, heldInputMode(savedInputMode_));
  armConsoleRestore(input_, savedInputMode_, original_, false);
  catchConsoleInterrupt(true);
  held_ = true;
  return true;
}

// Puts the input mode back as found; what was typed and not read is thrown away.
void ConsoleRenderer::giveBackKeyboard() {
  if (!held_) return;
  held_ = false;
  keys_.clear();
  FlushConsoleInputBuffer(input_);
  SetConsoleMode(input_, savedInputMode_);
  catchConsoleInterrupt(false);
  disarmConsoleRestore();
}

bool ConsoleRenderer::makeScreenBuffer() {
  if (screen_ != nullptr) return true;
  screen_ =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen_ == INVALID_HANDLE_VALUE) {
    screen_ = nullptr;
    error_ = "cannot make a screen buffer: " + windowsErrorText(GetLastError());
    return false;
  }
  GetConsoleCursorInfo(screen_, &cursorShape_);
  form_ = options_.wideCells ? *options_.wideCells : wideCellFormOfConsole();
  return true;
}

// One box-drawing character written into the screen's buffer before it is shown: how far the
// console moves its cursor for it is how wide it draws it.  The line-drawing set of a terminal
// has no counterpart on the console: asked for, the frames are ASCII.
void ConsoleRenderer::measureFrames() {
  if (framesChosen_) return;
  framesChosen_ = true;
  if (options_.frames) {
    frames_ = *options_.frames == FrameStyle::Lines ? FrameStyle::Ascii : *options_.frames;
    return;
  }
  DWORD written = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (SetConsoleCursorPosition(screen_, COORD{0, 0}) &&
      WriteConsoleW(screen_, L"\u2500", 1, &written, nullptr) && written == 1 &&
      GetConsoleScreenBufferInfo(screen_, &info)) {
    measuredWidth_ = info.dwCursorPosition.X;
  }
  FillConsoleOutputCharacterW(screen_, L' ', 2, COORD{0, 0}, &written);
  frames_ = frameStyleForWidth(measuredWidth_);
}

bool ConsoleRenderer::open() {
  if (active_) return true;
  if (!takeKeyboard()) return false;
  if (!makeScreenBuffer()) {
    if (!keepHeld_) giveBackKeyboard();
    return false;
  }
  measureFrames();
  if (!SetConsoleActiveScreenBuffer(screen_)) {
    error_ = "cannot show the screen buffer: " + windowsErrorText(GetLastError());
    if (!keepHeld_) giveBackKeyboard();
    return false;
  }
  armConsoleRestore(input_, savedInputMode_, original_, true);
  active_ = true;
  if (!everShown_) {
    // What was typed before the screen was ever shown was typed blind (while the program
    // started): it is thrown away, as it is when the program ends.
    everShown_ = true;
    FlushConsoleInputBuffer(input_);
    keys_.clear();
  }
  shownValid_ = false;
  shownCursor_.reset();
  geometryKnown_ = false;
  if (changedSource_ != nullptr) image_ = changedSource_->picture();
  changedSource_ = nullptr;
  draw();
  return true;
}

void ConsoleRenderer::close() {
  changedSource_ = nullptr;
  if (!active_) return;
  active_ = false;
  SetConsoleActiveScreenBuffer(original_);
  keys_.clear();
  if (keepHeld_) {
    armConsoleRestore(input_, savedInputMode_, original_, false);
  } else {
    giveBackKeyboard();
  }
}

// The visible part of the user's buffer blanked in its own colours, the cursor at its top left.
void ConsoleRenderer::clearConsole() {
  if (!openConsole()) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(original_, &info)) return;
  const SMALL_RECT window = info.srWindow;
  const auto width = static_cast<DWORD>(window.Right - window.Left + 1);
  for (SHORT row = window.Top; row <= window.Bottom; ++row) {
    DWORD done = 0;
    FillConsoleOutputCharacterW(original_, L' ', width, COORD{window.Left, row}, &done);
    FillConsoleOutputAttribute(original_, info.wAttributes, width, COORD{window.Left, row}, &done);
  }
  SetConsoleCursorPosition(original_, COORD{window.Left, window.Top});
}

void ConsoleRenderer::beep() {
  DWORD written = 0;
  if (active_) WriteConsoleW(screen_, L"\a", 1, &written, nullptr);
}

void ConsoleRenderer::present(const ScreenImage& image) {
  changedSource_ = nullptr;
  image_ = image;
  if (active_) draw();
}

void ConsoleRenderer::changed(PictureSource& source) {
  changedSource_ = &source;
}

void ConsoleRenderer::showChanges() {
  if (changedSource_ == nullptr) return;
  image_ = changedSource_->picture();
  changedSource_ = nullptr;
  if (active_) draw();
}

// The console window's place on the screen's buffer and the buffer's size; false when the console
// does not say.
bool ConsoleRenderer::readGeometry(Geometry& geometry) const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (screen_ == nullptr || !GetConsoleScreenBufferInfo(screen_, &info)) return false;
  geometry.window = {info.srWindow.Left, info.srWindow.Top, info.srWindow.Right,
                     info.srWindow.Bottom};
  geometry.size = {info.dwSize.X, info.dwSize.Y};
  return true;
}

// True when the window or the buffer has changed since the screen was drawn for them; the buffer
// is then fitted to the window again.
bool ConsoleRenderer::sizeChanged() {
  Geometry now;
  if (!readGeometry(now) || (geometryKnown_ && now == geometry_)) return false;
  rows_ = now.window[3] - now.window[1] + 1;
  columns_ = now.window[2] - now.window[0] + 1;
  fitBuffer(now);
  // What the console made of it, so that a fit it refuses is not tried again at every look.
  readGeometry(geometry_);
  geometryKnown_ = true;
  return true;
}

// The buffer made exactly as large as the window, the window at its top left: nothing can
// scroll, and no text of the screen lies outside the window.  The buffer is blanked.
void ConsoleRenderer::fitBuffer(const Geometry& now) {
  const SMALL_RECT window{0, 0, static_cast<SHORT>(columns_ - 1), static_cast<SHORT>(rows_ - 1)};
  if (now.window[0] != 0 || now.window[1] != 0) SetConsoleWindowInfo(screen_, TRUE, &window);
  if (now.size[0] != columns_ || now.size[1] != rows_) {
    SetConsoleScreenBufferSize(screen_,
                               COORD{static_cast<SHORT>(columns_), static_cast<SHORT>(rows_)});
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen_, &info)) return;
  DWORD done = 0;
  const auto cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  FillConsoleOutputCharacterW(screen_, L' ', cells, COORD{0, 0}, &done);
  FillConsoleOutputAttribute(screen_, kBlankAttribute, cells, COORD{0, 0}, &done);
}

void ConsoleRenderer::writeCells(const ConsoleScreen& cells, int top, int left, int bottom,
                                 int right) {
  SMALL_RECT region{static_cast<SHORT>(left), static_cast<SHORT>(top), static_cast<SHORT>(right),
                    static_cast<SHORT>(bottom)};
  WriteConsoleOutputW(screen_, cells.data(), COORD{kScreenColumns, kScreenRows},
                      COORD{static_cast<SHORT>(left), static_cast<SHORT>(top)}, &region);
}

void ConsoleRenderer::placeCursor(const ScreenCursor& cursor) {
  if (shownCursor_ == cursor) return;
  shownCursor_ = cursor;
  CONSOLE_CURSOR_INFO shape = cursorShape_;
  shape.bVisible = cursor.visible ? TRUE : FALSE;
  if (cursor.visible) {
    SetConsoleCursorPosition(
        screen_, COORD{static_cast<SHORT>(cursor.column), static_cast<SHORT>(cursor.row)});
  }
  SetConsoleCursorInfo(screen_, &shape);
}

void ConsoleRenderer::draw() {
  const bool changedSize = sizeChanged();
  if (changedSize) shownValid_ = false;
  resized_ = false;
  tooSmall_ = rows_ < kScreenRows || columns_ < kScreenColumns;
  if (tooSmall_) {
    if (changedSize || !noticeShown_) drawTooSmall();
    return;
  }
  noticeShown_ = false;
  ConsoleScreen next;
  composeConsoleCells(image_, frames_, form_, next);
  int top = kScreenRows, bottom = -1, left = kScreenColumns, right = -1;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const CHAR_INFO& a = next[static_cast<std::size_t>(r * kScreenColumns + c)];
      const CHAR_INFO& b = shown_[static_cast<std::size_t>(r * kScreenColumns + c)];
      if (shownValid_ && a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes) {
        continue;
      }
      top = std::min(top, r);
      bottom = std::max(bottom, r);
      left = std::min(left, c);
      right = std::max(right, c);
    }
  }
  if (bottom >= 0) {
    // A full-width character is written whole: the rectangle never cuts one.
    for (int r = top; r <= bottom; ++r) {
      if (left > 0 && image_.at(r, left).kind == CellKind::Trail) left = left - 1;
      if (right + 1 < kScreenColumns && image_.at(r, right).kind == CellKind::Lead)
        right = right + 1;
    }
    writeCells(next, top, left, bottom, right);
  }
  shown_ = next;
  shownValid_ = true;
  placeCursor(image_.cursor);
}

void ConsoleRenderer::drawTooSmall() {
  shownValid_ = false;
  noticeShown_ = true;
  if (rows_ <= 0 || columns_ <= 0) return;
  const std::vector<CHAR_INFO> cells = tooSmallCells(rows_, columns_, form_);
  SMALL_RECT region{0, 0, static_cast<SHORT>(columns_ - 1), static_cast<SHORT>(rows_ - 1)};
  WriteConsoleOutputW(screen_, cells.data(),
                      COORD{static_cast<SHORT>(columns_), static_cast<SHORT>(rows_)}, COORD{0, 0},
                      &region);
  placeCursor(ScreenCursor{});
}

}  // namespace kvr7
