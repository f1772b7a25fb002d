/*
 * Runs a stack of text windows over a console desktop and answers callers through a parameter
 * block or numbered entry procedures. Interrupt calls go through handleInterrupt and dispatch to
 * one handler each, while callEntry serves the entry points; both find windows by their place in
 * the stack. Handlers alter grids, cursors or the desktop and then mark the picture stale, and
 * compose paints desktop and windows into one image when picture is next asked for it. Most
 * interrupt functions are refused until openDrawing has run. Whatever changes the stack or the key
 * window must also call updateFlags, because callers read the flag words directly through a far
 * address.
 */
#include "engine/window_engine.h"

#include <algorithm>

#include "engine/key_translation.h"
#include "platform/base/text.h"

namespace kvr7 {

// The caller's parameter block, read and written in place.
class WindowEngine::Block {
 public:
  // Nothing here checks a length, so the bytes must span a whole block; handleInterrupt resolves
  // kParamBlockSize bytes first.
  explicit Block(std::uint8_t* bytes) : bytes_(bytes) {}
  std::uint16_t word(int n) const { return at(blockWordOffset(n)); }
  FarPtr pointer(std::size_t offset) const { return {at(offset), at(offset + 2)}; }
  void setResult(std::uint16_t value) {
    bytes_[kBlockResult] = static_cast<std::uint8_t>(value & 0xFF);
    bytes_[kBlockResult + 1] = static_cast<std::uint8_t>(value >> 8);
  }

 private:
  // Joining single bytes keeps the value little-endian and needs no alignment: bytes 0x34, 0x12
  // read as 0x1234.
  std::uint16_t at(std::size_t offset) const {
    return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
  }
  std::uint8_t* bytes_;
};

namespace {

// The most bytes one put-text call reads, so a text without a terminating zero still ends.
constexpr std::size_t kTextLimit = 256;
constexpr std::uint8_t kLabelAttribute = 0xE5, kLabelKeyAttribute = 0xE1;
// Ten labels of 8 columns fill the 80-column row exactly.
constexpr int kLabelSlot = 8;
// The label state in which the text is drawn; with any other state the label is painted as blanks.
constexpr std::uint16_t kLabelShown = 5;

void putWord(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t getWord(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

bool onScreen(int row, int column) {
  return row >= 0 && row < kScreenRows && column >= 0 && column < kScreenColumns;
}

}  // namespace

WindowEngine::WindowEngine(FarMemory& memory, Keyboard& keyboard, Clock& clock, Renderer& renderer,
                           RedirectableOutputStream* console)
    : memory_(memory),
      keyboard_(keyboard),
      clock_(clock),
      renderer_(renderer),
      console_(console),
      self_(std::make_shared<WindowEngine*>(this)) {
  // The array is mapped once and then only refilled in place, so an address handed out by entry 1
  // stays good for the engine's lifetime.
  flagWordsAddress_ = memory_.map(flagWords_.data(), sizeof flagWords_);
  std::weak_ptr<WindowEngine*> weak = self_;
  // Each procedure holds only a weak pointer and its own number. A call that comes after the
  // engine has gone fails to lock and returns 0 without touching the engine.
  for (std::size_t n = 0; n < kEngineEntryCount; ++n) {
    entryAddresses_[n] = memory_.mapProcedure([weak, n](std::span<const std::uint16_t> args) {
      const std::shared_ptr<WindowEngine*> engine = weak.lock();
      return engine ? (*engine)->callEntry(n, args) : std::uint16_t{0};
    });
  }
  // Gives image_ a valid picture of the empty desktop even before the engine is opened.
  compose();
}

WindowEngine::~WindowEngine() {
  // The console stream's callback captures this engine, so closing has to restore the stream
  // before the object goes.
  if (open_) closeDrawing();
  self_.reset();
  memory_.unmap(flagWords_.data());
}

void WindowEngine::handleInterrupt(Registers& registers) {
  // The whole block is resolved up front, so handlers can read any word or pointer in it without
  // further checks. If that fails, AX keeps the function code and only the carry flag reports the
  // failure; a refused function, by contrast, clears carry and puts its code in AX and the block.
  std::uint8_t* bytes = memory_.resolve({registers.bx, registers.es}, kParamBlockSize);
  if (bytes == nullptr) {
    registers.carry = true;  // no block to answer in
    return;
  }
  Block block(bytes);
  const std::uint16_t result = dispatch(registers.ax, block);
  block.setResult(result);
  registers.ax = result;
  registers.carry = false;
}

std::uint16_t WindowEngine::dispatch(std::uint16_t code, Block& block) {
  // These three work whether or not the engine is open; the codes further down need it open.
  switch (code) {
    case enginefn::kOpen:
      openDrawing();
      return kEngineOk;
    case enginefn::kClose:
      closeDrawing();
      return kEngineOk;
    case enginefn::kGetEntries:
      return writeEntries(block);
    default:
      break;
  }
  if (!open_) return kEngineRefused;
  std::uint16_t result = kEngineRefused;
  switch (code) {
    case enginefn::kOpenWindow:
      result = openWindow(block);
      break;
    case enginefn::kCloseWindow:
      result = closeWindow(block.word(1));
      break;
    case enginefn::kShowKeyLabels: {
      // Passing true makes find accept key-label lines only, so an ordinary window's number is
      // refused here.
      Window* w = find(block.word(1), true);
      if (w == nullptr) return kEngineRefused;
      w->shown = true;
      result = kEngineOk;
      break;
    }
    case enginefn::kPutText:
      result = putText(block);
      break;
    case enginefn::kGetText:
      // Reading text leaves the picture as it was, so both get functions return directly and skip
      // the changed call at the end.
      return getText(block, false);
    case enginefn::kGetTextRange:
      return getText(block, true);
    case enginefn::kScrollUp:
      result = scroll(block, +1);
      break;
    case enginefn::kScrollDown:
      result = scroll(block, -1);
      break;
    case enginefn::kClearWindow: {
      Window* w = find(block.word(1));
      if (w == nullptr) return kEngineRefused;
      w->grid.clear();
      result = kEngineOk;
      break;
    }
    case enginefn::kShowCursor: {
      Window* w = find(block.word(1));
      if (w == nullptr) return kEngineRefused;
      cursorWindow_ = w;
      result = kEngineOk;
      break;
    }
    case enginefn::kCreateKeyLabels:
      result = createKeyLabels(block.word(1));
      break;
    case enginefn::kSetKeyLabels:
      result = setKeyLabels(block);
      break;
    default:
      return kEngineRefused;
  }
  // One place marks the picture stale for every successful handler that falls out of the switch;
  // refused calls cause no redraw.
  if (result != kEngineRefused) changed();
  return result;
}

void WindowEngine::openDrawing() {
  // The window pointers refer into the stack, so they are cleared along with it. Opening an engine
  // that is already open resets all of this too, but does not open the renderer or redirect the
  // console a second time.
  stack_.clear();
  keyWindow_ = nullptr;
  cursorWindow_ = nullptr;
  desktop_ = ScreenImage{};
  consoleRow_ = kScreenRows - 1;
  consoleColumn_ = 0;
  consoleLead_ = 0;
  updateFlags();
  if (!open_) {
    open_ = true;
    renderer_.open();
    if (console_ != nullptr) {
      console_->redirect([this](std::string_view text) { writeConsole(text); });
    }
  }
  changed();
}

void WindowEngine::closeDrawing() {
  if (!open_) return;
  // open_ goes false before compose, which then yields the bare desktop with no windows and no
  // cursor. The desktop's contents stay until the next openDrawing.
  open_ = false;
  stack_.clear();
  keyWindow_ = nullptr;
  cursorWindow_ = nullptr;
  updateFlags();
  if (console_ != nullptr) console_->restore();
  compose();
  renderer_.close();
}

std::optional<WindowInfo> WindowEngine::window(int number) const {
  if (number < 1 || number > windowCount()) return std::nullopt;
  const Window& w = *stack_[static_cast<std::size_t>(number - 1)];
  return WindowInfo{w.keyLabels,      w.kind,  w.top,           w.left,      w.grid.rows(),
                    w.grid.columns(), w.title, w.textAttribute, w.cursorRow, w.cursorColumn};
}

// Numbers start at 1; 0 and numbers past the top give null, as does a window of the other sort.
// The pointer is good only until that window is closed or the stack is cleared.
WindowEngine::Window* WindowEngine::find(int number, bool keyLabels) {
  if (number < 1 || number > windowCount()) return nullptr;
  Window* w = stack_[static_cast<std::size_t>(number - 1)].get();
  return w->keyLabels == keyLabels ? w : nullptr;
}

std::string WindowEngine::readText(FarPtr p, std::size_t limit) const {
  std::string out;
  if (p.isNull()) return out;
  for (std::size_t i = 0; i < limit; ++i) {
    const std::uint8_t* b =
        memory_.resolve({static_cast<std::uint16_t>(p.offset + i), p.segment}, 1);
    if (b == nullptr || *b == 0) break;
    out += static_cast<char>(*b);
  }
  return out;
}

std::uint16_t WindowEngine::openWindow(Block& block) {
  const int rows = block.word(6), columns = block.word(7);
  // Top and left are signed, so 0xFFFF means -1 and a window may begin above or left of the
  // screen; drawing clips it.
  const int top = static_cast<std::int16_t>(block.word(2));
  const int left = static_cast<std::int16_t>(block.word(3));
  if (rows < 1 || rows > kScreenRows || columns < 1 || columns > kScreenColumns) {
    return kEngineRefused;
  }
  // flagWords_ has one word for each permitted number plus the unused word 0, so this limit also
  // keeps updateFlags inside its array.
  if (windowCount() >= kWeMaxWindows) return kEngineRefused;
  auto w = std::make_unique<Window>(rows, columns);
  w->kind = block.word(1);
  w->top = top;
  w->left = left;
  w->frameColour = static_cast<std::uint8_t>(block.word(9) & 0x0F);
  w->titleColour = static_cast<std::uint8_t>(block.word(10) & 0x0F);
  w->textAttribute = static_cast<std::uint8_t>(block.word(11));
  w->title = readText(block.pointer(kBlockPointerB), kScreenColumns);
  stack_.push_back(std::move(w));
  updateFlags();
  return static_cast<std::uint16_t>(windowCount());
}

// Takes key-label lines as well as windows, since it checks only the range.
std::uint16_t WindowEngine::closeWindow(int number) {
  if (number < 1 || number > windowCount()) return kEngineRefused;
  const auto index = static_cast<std::size_t>(number - 1);
  const Window* gone = stack_[index].get();
  // Both pointers are compared and cleared before the erase destroys the window, or they would
  // dangle.
  if (keyWindow_ == gone) keyWindow_ = nullptr;
  if (cursorWindow_ == gone) cursorWindow_ = nullptr;
  stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(index));
  // Later windows have moved down a number, so their flags must move too: closing 2 of 4 turns 3
  // into 2 and 4 into 3, and word 4 becomes 0.
  updateFlags();
  return kEngineOk;
}

std::uint16_t WindowEngine::putText(Block& block) {
  Window* w = find(block.word(1));
  if (w == nullptr) return kEngineRefused;
  // Words are unsigned, so a caller's -1 arrives as 65535 and is refused by the upper-bound test
  // alone.
  const int row = block.word(2), column = block.word(3);
  if (row >= w->grid.rows() || column >= w->grid.columns()) return kEngineRefused;
  const std::string text = readText(block.pointer(kBlockPointerB), kTextLimit);
  w->grid.put(row, column, text, static_cast<std::uint8_t>(block.word(4)));
  return kEngineOk;
}

std::uint16_t WindowEngine::getText(Block& block, bool range) {
  Window* w = find(block.word(1));
  if (w == nullptr) return kEngineRefused;
  const int row = block.word(2);
  if (row >= w->grid.rows()) return kEngineRefused;
  int first = 0, last = w->grid.columns() - 1;
  if (range) {
    first = block.word(3);
    // A last column past the edge is cut back, but a first column past it is refused by the next
    // test. In an 80-column window, 70 to 200 becomes 70 to 79, while 80 to 90 is refused.
    last = std::min<int>(block.word(4), last);
    if (first > last) return kEngineRefused;
  }
  const std::string text = w->grid.text(row, first, last);
  // The buffer must have room for the terminating zero as well; if it is not mapped for that
  // length, nothing is written.
  std::uint8_t* out = memory_.resolve(block.pointer(kBlockPointerB), text.size() + 1);
  if (out == nullptr) return kEngineRefused;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return kEngineOk;
}

std::uint16_t WindowEngine::scroll(Block& block, int direction) {
  Window* w = find(block.word(1));
  if (w == nullptr) return kEngineRefused;
  const int first = block.word(2);
  if (first >= w->grid.rows()) return kEngineRefused;
  // A count of 0 scrolls one row. The sign from direction then tells the grid which way: +1 moves
  // rows up, -1 down.
  const int count = std::max<int>(block.word(3), 1);
  w->grid.scroll(first, direction * count);
  return kEngineOk;
}

std::uint16_t WindowEngine::createKeyLabels(int row) {
  if (row >= kScreenRows || windowCount() >= kWeMaxWindows) return kEngineRefused;
  // A label line is a one-row window across the screen. It shares the stack and numbering with the
  // others, and stays hidden until function 0x0004 shows it.
  auto w = std::make_unique<Window>(1, kScreenColumns);
  w->keyLabels = true;
  w->shown = false;
  w->top = row;
  stack_.push_back(std::move(w));
  updateFlags();
  return static_cast<std::uint16_t>(windowCount());
}

std::uint16_t WindowEngine::setKeyLabels(Block& block) {
  Window* w = find(block.word(1), true);
  if (w == nullptr) return kEngineRefused;
  // Ten entries of 10 bytes, resolved together so the loop can index freely.
  const std::uint8_t* table = memory_.resolve(block.pointer(kBlockPointerB), 100);
  if (table == nullptr) return kEngineRefused;
  for (std::size_t i = 0; i < w->labels.size(); ++i) {
    const std::uint8_t* e = table + i * 10;
    Label& label = w->labels[i];
    label.state = getWord(e + 4);
    // Two columns of the slot are held back, one for the key digit and one as a gap, so a width of
    // 9 becomes 6. The text read next is limited to the same width.
    label.width = std::min<std::uint16_t>(getWord(e + 6), kLabelSlot - 2);
    label.text = readText({getWord(e), getWord(e + 2)}, label.width);
  }
  return kEngineOk;
}

std::uint16_t WindowEngine::writeEntries(Block& block) {
  // Each entry takes four bytes, offset word first, so entry 2 starts at byte 8.
  std::uint8_t* table = memory_.resolve(block.pointer(kBlockPointerA), kEngineEntryCount * 4);
  if (table == nullptr) return kEngineRefused;
  for (std::size_t n = 0; n < kEngineEntryCount; ++n) {
    putWord(table + 4 * n, entryAddresses_[n].offset);
    putWord(table + 4 * n + 2, entryAddresses_[n].segment);
  }
  return kEngineOk;
}

std::uint16_t WindowEngine::callEntry(std::size_t entry, std::span<const std::uint16_t> args) {
  switch (entry) {
    case 0:
      return entryPutChar(args);
    case 1:
      return entryFlagAddress(args);
    case 2: {
      if (args.empty()) return kEngineRefused;
      Window* w = find(args[0]);
      if (w == nullptr) return kEngineRefused;
      // Just one window can have the keys, so choosing a new one takes the flag from the previous
      // one when the words are rebuilt.
      keyWindow_ = w;
      updateFlags();
      return kEngineOk;
    }
    case 3:
      return entryGetKey(args);
    case 4: {
      if (args.size() < 3) return kEngineRefused;
      Window* w = find(args[0]);
      if (w == nullptr) return kEngineRefused;
      // Positions past the edge are pulled back to the last row or column instead of being
      // refused, which keeps the cursor inside the grid for entryPutChar.
      w->cursorRow = std::min<int>(args[1], w->grid.rows() - 1);
      w->cursorColumn = std::min<int>(args[2], w->grid.columns() - 1);
      // A lead byte still waiting belonged to the old position, so it is dropped.
      w->pendingLead = 0;
      if (cursorWindow_ == w) changed();
      return kEngineOk;
    }
    case 5:
      cursorWindow_ = nullptr;
      changed();
      return kEngineOk;
    default:
      return kEngineRefused;
  }
}

std::uint16_t WindowEngine::entryPutChar(std::span<const std::uint16_t> args) {
  if (args.size() < 3) return kEngineRefused;
  Window* w = find(args[0]);
  if (w == nullptr) return kEngineRefused;
  const auto ch = static_cast<std::uint8_t>(args[1]);
  const auto attr = static_cast<std::uint8_t>(args[2]);
  // The lead byte is kept per window, so calls for different windows may alternate between the two
  // halves of a character. Nothing is drawn until the second byte comes.
  if (w->pendingLead == 0 && isSjisLeadByte(ch)) {
    w->pendingLead = ch;  // the trail byte comes with the next call
    return kEngineOk;
  }
  int width = 1;
  if (w->pendingLead != 0) {
    // In the last column a pair has no room, and the grid puts one blank there. The cursor then
    // moves by 1, not 2: in 80 columns it goes from 79 to 80 and wraps to column 0.
    const bool fits = w->cursorColumn + 1 < w->grid.columns();
    w->grid.putCharacter(w->cursorRow, w->cursorColumn, w->pendingLead, ch, attr);
    w->pendingLead = 0;
    width = fits ? 2 : 1;
  } else {
    w->grid.putCharacter(w->cursorRow, w->cursorColumn, ch, 0, attr);
  }
  w->cursorColumn += width;
  if (w->cursorColumn >= w->grid.columns()) {
    w->cursorColumn = 0;
    // On the bottom row the cursor returns to column 0 of the same row and the window does not
    // scroll, so further characters overwrite that row.
    if (w->cursorRow + 1 < w->grid.rows()) ++w->cursorRow;
  }
  changed();
  return kEngineOk;
}

std::uint16_t WindowEngine::entryFlagAddress(std::span<const std::uint16_t> args) {
  if (args.size() < 3) return kEngineRefused;
  const int number = args[0];
  if (number < 1 || number > windowCount()) return kEngineRefused;
  std::uint8_t* variable = memory_.resolve({args[1], args[2]}, 4);
  if (variable == nullptr) return kEngineRefused;
  // Word 0 is unused, so window n has its flags 2 * n bytes in: window 3 at offset 6. The address
  // belongs to the number, not the window, and describes another window once the numbers shift.
  putWord(variable, static_cast<std::uint16_t>(flagWordsAddress_.offset + 2 * number));
  putWord(variable + 2, flagWordsAddress_.segment);
  return kEngineOk;
}

// Takes waiting input until it yields an engine key. A nonzero code is returned as its low byte; 0
// announces a scan code, which is looked up in the translation table. Empty means no usable key
// was found.
std::optional<std::uint16_t> WindowEngine::takeEngineKey() {
  while (keyboard_.keyWaiting()) {
    const int code = keyboard_.takeKey();
    if (code < 0) return std::nullopt;
    if (code != 0) return static_cast<std::uint16_t>(code & 0xFF);
    // The scan code follows at once; allow the keyboard a few steps to hand it over.
    for (int step = 0; step < 50 && !keyboard_.keyWaiting(); ++step) clock_.waitMs(1);
    const int scanCode = keyboard_.takeKey();
    if (scanCode < 0) return std::nullopt;
    if (auto key = engineKeyForScanCode(static_cast<std::uint8_t>(scanCode))) return key;
    // A key the engine has no code for is dropped.
  }
  return std::nullopt;
}

std::uint16_t WindowEngine::entryGetKey(std::span<const std::uint16_t> args) {
  // The mode is the last argument, and its bit 2 asks for an immediate answer. Without arguments
  // the call waits.
  const bool wait = args.empty() || (args.back() & 2) == 0;
  for (;;) {
    if (auto key = takeEngineKey()) return *key;
    if (!wait) return 0;
    // Sleeping on the clock until input is due avoids a busy loop; the keys are then tried again,
    // because what arrived may have been dropped.
    clock_.waitForInput(keyboard_.keyDueUs());
  }
}

void WindowEngine::updateFlags() {
  // Clearing first makes the words of closed windows read 0.
  flagWords_.fill(0);
  for (int n = 1; n <= windowCount(); ++n) {
    const Window* w = stack_[static_cast<std::size_t>(n - 1)].get();
    flagWords_[static_cast<std::size_t>(n)] =
        static_cast<std::uint16_t>(kEngineFlagOpen | (w == keyWindow_ ? kEngineFlagKeys : 0));
  }
}

void WindowEngine::setConsoleCursor(int row, int column) {
  consoleRow_ = std::clamp(row, 0, kScreenRows - 1);
  consoleColumn_ = std::clamp(column, 0, kScreenColumns - 1);
  // A half-received character must not be completed at the new position.
  consoleLead_ = 0;
}

void WindowEngine::consoleLineFeed() {
  // The column is left alone, as a line feed only moves down. On the last row the desktop scrolls
  // up instead and its bottom row is emptied.
  if (consoleRow_ + 1 < kScreenRows) {
    ++consoleRow_;
    return;
  }
  auto& cells = desktop_.cells;
  std::copy(cells.begin() + kScreenColumns, cells.end(), cells.begin());
  std::fill(cells.end() - kScreenColumns, cells.end(), ScreenCell{});
}

// Interprets the bytes as a simple terminal would and draws into the desktop, beneath any windows.
// A lead byte at the end of one call is kept in consoleLead_ and joined with the first byte of the
// next.
void WindowEngine::writeConsole(std::string_view cp932) {
  for (const char c : cp932) {
    const auto b = static_cast<std::uint8_t>(c);
    if (consoleLead_ != 0) {
      // A pair that would start in the last column goes whole to the next line, unlike in a
      // window, where it becomes a blank.
      if (consoleColumn_ + 1 >= kScreenColumns) {
        consoleColumn_ = 0;
        consoleLineFeed();
      }
      ScreenCell cell;
      cell.kind = CellKind::Lead;
      cell.byte = consoleLead_;
      desktop_.at(consoleRow_, consoleColumn_) = cell;
      cell.kind = CellKind::Trail;
      cell.byte = b;
      desktop_.at(consoleRow_, consoleColumn_ + 1) = cell;
      consoleLead_ = 0;
      consoleColumn_ += 2;
    } else if (b == '\r') {
      consoleColumn_ = 0;
    } else if (b == '\n') {
      consoleLineFeed();
    } else if (b == '\a') {
      renderer_.beep();
    } else if (b == '\b') {
      if (consoleColumn_ > 0) --consoleColumn_;
    } else if (b == '\t') {
      // Moves to the next multiple of 8: column 5 goes to 8, and 77 goes to 80, which wraps below.
      consoleColumn_ = std::min(kScreenColumns, (consoleColumn_ / 8 + 1) * 8);
    } else if (isSjisLeadByte(b)) {
      consoleLead_ = b;
      continue;
    } else {
      ScreenCell cell;
      // Other control codes take up a column as a blank.
      cell.kind = b < 0x20 ? CellKind::Blank : CellKind::Single;
      cell.byte = b < 0x20 ? std::uint8_t{' '} : b;
      desktop_.at(consoleRow_, consoleColumn_) = cell;
      ++consoleColumn_;
    }
    // Wrapping at once keeps the column below kScreenColumns between bytes, which the cell writes
    // above rely on.
    if (consoleColumn_ >= kScreenColumns) {
      consoleColumn_ = 0;
      consoleLineFeed();
    }
  }
  changed();
}

void WindowEngine::drawWindow(const Window& w) {
  const int rows = w.grid.rows(), columns = w.grid.columns();
  const bool doubleLine = w.kind == kListWindowKind;
  auto frame = [&](int r, int c, FrameGlyph glyph) {
    if (!onScreen(r, c)) return;
    ScreenCell cell;
    cell.kind = CellKind::Frame;
    cell.layer = CellLayer::Frame;
    cell.attr = w.frameColour;
    cell.glyph = glyph;
    cell.doubleLine = doubleLine;
    image_.at(r, c) = cell;
  };
  // The frame lies just outside the text area: with top 5, left 10, 3 rows and 20 columns it uses
  // rows 4 and 8 and columns 9 and 30. Parts off the screen are skipped cell by cell.
  const int top = w.top - 1, bottom = w.top + rows, left = w.left - 1, right = w.left + columns;
  for (int c = left + 1; c < right; ++c) {
    frame(top, c, FrameGlyph::Horizontal);
    frame(bottom, c, FrameGlyph::Horizontal);
  }
  for (int r = top + 1; r < bottom; ++r) {
    frame(r, left, FrameGlyph::Vertical);
    frame(r, right, FrameGlyph::Vertical);
  }
  frame(top, left, FrameGlyph::TopLeft);
  frame(top, right, FrameGlyph::TopRight);
  frame(bottom, left, FrameGlyph::BottomLeft);
  frame(bottom, right, FrameGlyph::BottomRight);
  if (!w.title.empty() && top >= 0 && top < kScreenRows) {
    // The title sits on the top frame line, kept whole inside the corners.
    TextGrid title(1, columns);
    // A scratch grid as wide as the window clips the title without splitting a full-width
    // character. Only the columns written are copied, so the frame line shows on after a short
    // title.
    const int end = title.put(0, 0, w.title, w.titleColour);
    for (int c = 0; c < end; ++c) {
      ScreenCell cell = title.at(0, c);
      cell.layer = CellLayer::Title;
      if (onScreen(top, w.left + c)) image_.at(top, w.left + c) = cell;
    }
  }
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (!onScreen(w.top + r, w.left + c)) continue;
      ScreenCell cell = w.grid.at(r, c);
      // Blank cells take the window's own attribute, so cleared and scrolled areas show its
      // colour.
      if (cell.kind == CellKind::Blank) cell.attr = w.textAttribute;
      image_.at(w.top + r, w.left + c) = cell;
    }
  }
}

void WindowEngine::drawLabels(const Window& w) {
  if (!w.shown || w.top < 0 || w.top >= kScreenRows) return;
  TextGrid line(1, kScreenColumns);
  for (int i = 0; i < 10; ++i) {
    const Label& label = w.labels[static_cast<std::size_t>(i)];
    const int column = i * kLabelSlot;
    // Labels are numbered 1 to 9 and then 0: for i = 9 the digit '0' is in column 72 and the text
    // starts at 73.
    const char digit = static_cast<char>('0' + (i + 1) % 10);
    line.put(0, column, std::string_view(&digit, 1), kLabelKeyAttribute);
    std::string text = label.state == kLabelShown ? label.text : std::string();
    // Padding to the full width gives short labels an even bar: 4 bytes in a width of 6 get 2
    // blanks.
    text.resize(std::max<std::size_t>(label.width, text.size()), ' ');
    line.put(0, column + 1, text,
             label.state == kLabelShown ? kLabelAttribute : kLabelKeyAttribute);
  }
  for (int c = 0; c < kScreenColumns; ++c) {
    ScreenCell cell = line.at(0, c);
    cell.layer = CellLayer::Labels;
    image_.at(w.top, c) = cell;
  }
}

void WindowEngine::compose() {
  stale_ = false;
  // Painting starts from the desktop and goes from the bottom of the stack up, so later windows
  // cover earlier ones.
  image_ = desktop_;
  image_.cursor = {};
  if (!open_) return;
  for (const auto& w : stack_) {
    if (w->keyLabels) {
      drawLabels(*w);
    } else {
      drawWindow(*w);
    }
  }
  // Runs after the last window, since a window's edge can cover one half of a full-width character
  // beneath it.
  repairSplitCharacters(image_);
  if (cursorWindow_ != nullptr) {
    const int r = cursorWindow_->top + cursorWindow_->cursorRow;
    const int c = cursorWindow_->left + cursorWindow_->cursorColumn;
    // A cursor whose window hangs over the screen's edge may be outside the screen, and is then
    // left hidden.
    if (onScreen(r, c)) image_.cursor = {true, r, c};
  }
}

void WindowEngine::changed() {
  stale_ = true;
  // The renderer is only told here; it fetches the picture itself, so several changes before that
  // cost one composition.
  if (open_) renderer_.changed(*this);
}

const ScreenImage& WindowEngine::picture() {
  if (stale_) {
    stale_ = false;
    compose();
  }
  return image_;
}

}  // namespace kvr7
