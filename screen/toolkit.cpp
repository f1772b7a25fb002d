/*
 * Turns the requests of the screens into calls on the window engine held in a Screen, and builds a
 * one-line field editor on top of them. screenOpen comes first: it opens the engine, gets its
 * entries and sets the window count to zero. Openings and closings then keep windowCount in step,
 * while the shorter drawing calls take their target from currentWindow, which the caller has to
 * set. editLine loops over keys from the engine, keeps its state in a FieldEditor and draws the
 * field again after each change, until a key ends it.
 */
#include "screen/toolkit.h"

#include <algorithm>

namespace kvr7 {

void screenOpen(Screen& screen) {
  engineOpen(screen.engine);
  engineGetEntries(screen.engine);
  screen.windowCount = 0;
}

void screenClose(Screen& screen) {
  engineClose(screen.engine);
}

namespace {

// Both kinds of window come through here, so the count goes up in one place. After screenOpen the
// first window makes windowCount 1, the second 2. The number handed back is the engine's answer,
// not the count.
std::uint16_t openKind(Screen& screen, std::uint16_t kind, std::string_view title,
                       std::uint16_t left, std::uint16_t top, std::uint16_t rows,
                       std::uint16_t columns, std::uint16_t colourWord) {
  ++screen.windowCount;
  WindowDescription window;
  window.kind = kind;
  window.title = title;
  window.left = left;
  window.top = top;
  window.rows = rows;
  window.columns = columns;
  window.colourWord = colourWord;
  return engineOpenWindow(screen.engine, window);
}

}  // namespace

std::uint16_t openWindow(Screen& screen, std::string_view title, std::uint16_t left,
                         std::uint16_t top, std::uint16_t rows, std::uint16_t columns,
                         std::uint16_t colourWord) {
  return openKind(screen, 0, title, left, top, rows, columns, colourWord);
}

std::uint16_t openListWindow(Screen& screen, std::string_view title, std::uint16_t left,
                             std::uint16_t top, std::uint16_t rows, std::uint16_t columns,
                             std::uint16_t colourWord) {
  return openKind(screen, kListWindowKind, title, left, top, rows, columns, colourWord);
}

void closeTopWindow(Screen& screen) {
  closeWindow(screen, screen.windowCount);
}

// The count drops by one whichever window is named. Windows therefore have to be closed in the
// reverse order of opening if windowCount is to go on naming the top one, which closeTopWindow
// relies on.
void closeWindow(Screen& screen, std::uint16_t window) {
  engineCloseWindow(screen.engine, window);
  // The count is unsigned: taking one from 0 would wrap it to 65535.
  if (screen.windowCount > 0) --screen.windowCount;
}

void putText(Screen& screen, std::uint16_t window, std::uint16_t row, std::uint16_t column,
             std::string_view text, std::uint8_t attribute) {
  enginePutText(screen.engine, window, row, column, attribute, text);
}

void putLine(Screen& screen, std::uint16_t row, std::string_view text) {
  putText(screen, screen.currentWindow, row, 1, text, attrNormal);
}

// The null entry is the only end mark, so a table without one would be read past its end. A null
// table draws nothing.
void putLines(Screen& screen, const char* const* table, std::uint16_t column) {
  if (table == nullptr) return;
  for (std::uint16_t i = 0; table[i] != nullptr; ++i) {
    putText(screen, screen.currentWindow, i, column, table[i], attrNormal);
  }
}

std::string getText(Screen& screen, std::uint16_t window, std::uint16_t row) {
  return engineGetText(screen.engine, window, row);
}

std::string getTextRange(Screen& screen, std::uint16_t window, std::uint16_t row,
                         std::uint16_t firstColumn, std::uint16_t lastColumn) {
  return engineGetTextRange(screen.engine, window, row, firstColumn, lastColumn);
}

void putCharAtCursor(Screen& screen, std::uint16_t window, std::uint8_t character,
                     std::uint8_t attribute) {
  entryPutCharAtCursor(screen.engine, window, character, attribute);
}

void clearWindow(Screen& screen) {
  engineClearWindow(screen.engine, screen.currentWindow);
}

void scrollWindow(Screen& screen, int direction) {
  if (direction == 1) engineScroll(screen.engine, enginefn::kScrollUp, screen.currentWindow);
  if (direction == -1) engineScroll(screen.engine, enginefn::kScrollDown, screen.currentWindow);
}

// Goes from the bottom up, so that a row is read before it is overwritten: 15 to 16, then 14 to
// 15, down to 1 to 2. Going the other way would copy row 1 into all of them. The copies are drawn
// in attrNormal, whatever attribute the row had.
void shiftLinesDown(Screen& screen) {
  for (std::uint16_t n = 15; n >= 1; --n) {
    const std::string line = getText(screen, screen.currentWindow, n);
    putText(screen, screen.currentWindow, static_cast<std::uint16_t>(n + 1), 0, line, attrNormal);
  }
}

// Goes from the top down for the same reason: n = 0 copies row 2 to row 1, and n = 14 copies row
// 16 to row 15.
void shiftLinesUp(Screen& screen) {
  for (std::uint16_t n = 0; n <= 14; ++n) {
    const std::string line =
        getText(screen, screen.currentWindow, static_cast<std::uint16_t>(n + 2));
    putText(screen, screen.currentWindow, static_cast<std::uint16_t>(n + 1), 0, line, attrNormal);
  }
}

void setCursor(Screen& screen, std::uint16_t window, std::uint16_t row, std::uint16_t column) {
  entrySetCursor(screen.engine, window, row, column);
}

void showCursor(Screen& screen, std::uint16_t window) {
  engineShowCursor(screen.engine, window);
}

// Takes the column before the row, while setCursor takes the row first. Both have the same type,
// so the compiler does not notice swapped arguments.
void placeCursor(Screen& screen, std::uint16_t column, std::uint16_t row) {
  setCursor(screen, screen.currentWindow, row, column);
  showCursor(screen, screen.currentWindow);
}

// The first argument selects the overload that takes the engine, so this is no call to itself.
std::uint16_t readKey(Screen& screen, std::uint16_t window) {
  return readKey(screen.engine, window);
}

namespace {

// The line editor's working state.
struct FieldEditor {
  Screen& screen;
  std::uint16_t column, row;
  std::size_t maximum;
  std::string field;
  std::size_t p = 0;
  bool edited = false;
  // Widest text drawn so far: a shorter field is drawn padded with blanks to it, so that no
  // character removed from the field stays visible behind it.
  std::size_t drawnWidth = 0;

  std::uint16_t window() const { return screen.currentWindow; }
  std::uint16_t cursorColumn() const { return static_cast<std::uint16_t>(column + p); }

  // After "ABC" was drawn, a field cut to "AB" is drawn as "AB" and one blank, which covers the C.
  void draw() {
    drawnWidth = std::max(drawnWidth, field.size());
    std::string shown = field;
    shown.resize(drawnWidth, ' ');
    putText(screen, window(), row, column, shown, attrField);
  }

  void redraw() {
    setCursor(screen, window(), row, column);
    draw();
    showCursor(screen, window());
    // Drawing starts at the field's first column, so the cursor is then put at the edit position.
    setCursor(screen, window(), row, cursorColumn());
  }

  std::uint16_t store(std::string& text, std::uint16_t key) {
    text = field;
    setCursor(screen, window(), row, cursorColumn());
    return key;
  }

  // Typing: the first character into an untouched field replaces its whole text.  Returns true
  // when the key ends the editor (*key is then the code to return).
  bool type(std::uint16_t code, std::string& text, std::uint16_t* key) {
    if (!edited) {
      setCursor(screen, window(), row, column);
      showCursor(screen, window());
      edited = true;
      setCursor(screen, window(), row, column);
      p = 0;
      // This comes before the test for an ending key, so a blank as the very first key stores an
      // empty text.
      field.clear();
    }
    const auto ch = static_cast<std::uint8_t>(code & 0xFF);
    if (ch <= 0x20) {
      *key = store(text, ch);
      return true;
    }
    // A full field drops the character and editing goes on.
    if (p >= maximum) {
      p = maximum;
      return false;
    }
    // Typing overwrites and does not insert: X at p = 1 turns "ABC" into "AXC". At the end of the
    // field it appends.
    if (p == field.size()) {
      field.push_back(static_cast<char>(ch));
    } else {
      field[p] = static_cast<char>(ch);
    }
    ++p;
    redraw();
    return false;
  }
};

// Asked before type() sees the key, so "?" cannot be typed into a field. The range test counts
// each code from kF1 to kF10 as a function key.
bool leavesUnchanged(std::uint16_t key) {
  return key == enginekey::kEsc || key == enginekey::kQuestion || key == enginekey::kHelp ||
         (key >= enginekey::kF1 && key <= enginekey::kF10);
}

}  // namespace

std::uint16_t editLine(Screen& screen, std::uint16_t column, std::uint16_t row, std::string& text,
                       std::size_t maximumLength) {
  FieldEditor e{screen, column, row, std::min(maximumLength, kFieldLength), {}};
  setCursor(screen, e.window(), row, column);
  showCursor(screen, e.window());
  // Text beyond the limit is cut here, and Enter would store the cut form.
  e.field = text.substr(0, std::min(text.size(), e.maximum));
  setCursor(screen, e.window(), row, column);
  e.draw();
  // The edit position starts behind the last character, so Backspace as the first key removes that
  // character.
  e.p = e.field.size();
  for (;;) {
    const std::uint16_t key = readKey(screen, e.window());
    switch (key) {
      case enginekey::kLeft:
      case enginekey::kCtrlS:
        if (e.p > 0) --e.p;
        // Moving or deleting marks the field as edited even when nothing could move. The next
        // character typed then changes the present text instead of replacing it.
        e.edited = true;
        e.redraw();
        continue;
      case enginekey::kRight:
      case enginekey::kCtrlD:
        if (e.p < e.field.size() && e.p < e.maximum) ++e.p;
        e.edited = true;
        e.redraw();
        continue;
      case enginekey::kDelete:
      case enginekey::kCtrlG:
        if (e.p < e.field.size()) e.field.erase(e.p, 1);
        e.edited = true;
        e.redraw();
        continue;
      case enginekey::kBackspace:
        if (e.p > 0) {
          --e.p;
          e.field.erase(e.p, 1);
        }
        e.edited = true;
        e.redraw();
        continue;
      case enginekey::kEnter:
      case enginekey::kUp:
      case enginekey::kDown:
        return e.store(text, key);
      default:
        break;
    }
    if (leavesUnchanged(key)) return key;
    std::uint16_t result = 0;
    if (e.type(key, text, &result)) return result;
  }
}

}  // namespace kvr7
