/*
 * Draws the screen image on a terminal through wide-character curses. draw gives each cell a
 * style, a colour pair and a character, leaves frame cells to putFrame, refreshes, and then has
 * writeOverlays send the characters whose width curses would count wrongly. startColours needs
 * curses running and decides whether colourPair hands out pairs at all. drawTooSmall shows a
 * wrapped notice in place of the picture.
 */
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "engine/terminal_display.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include <cstring>
#include <cwchar>
#include <string>

#include "engine/cell_look.h"
#include "engine/display_notice.h"
#include "engine/screen_glyph.h"
#include "platform/base/text.h"

#undef lines
#undef columns

namespace kvr7 {
namespace {

// PC colour (bit 0 blue, 1 green, 2 red) to a curses colour.
short cursesColourOfPc(std::uint8_t pc) {
  // Curses numbers red 1 and blue 4, the reverse of the PC, so each bit is mapped by itself: PC
  // yellow, 6, becomes COLOR_GREEN | COLOR_RED, 3.
  return static_cast<short>(((pc & 1) ? COLOR_BLUE : 0) | ((pc & 2) ? COLOR_GREEN : 0) |
                            ((pc & 4) ? COLOR_RED : 0));
}

struct Style {
  short fg = COLOR_WHITE, bg = COLOR_BLACK;
  attr_t attrs = A_NORMAL;
};

// The cell's look (engine/cell_look.h) in curses colours and attributes.
Style cellStyle(const ScreenCell& cell, bool colours) {
  const CellLook look = cellLook(cell, colours);
  Style s;
  s.fg = cursesColourOfPc(look.fg);
  s.bg = cursesColourOfPc(look.bg);
  if (look.bold) s.attrs |= A_BOLD;
  if (look.reverse) s.attrs |= A_REVERSE;
  if (look.blink) s.attrs |= A_BLINK;
  if (look.underline) s.attrs |= A_UNDERLINE;
  return s;
}

wchar_t wideOfUtf8(const char* utf8) {
  std::mbstate_t state{};
  wchar_t wc = 0;
  const std::size_t n = std::mbrtowc(&wc, utf8, std::strlen(utf8), &state);
  // Decoding follows the current locale; an invalid or incomplete sequence becomes a question
  // mark.
  return n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) ? L'?' : wc;
}

// The character of the terminal's line-drawing set (terminfo acsc) for a frame glyph.
char lineSetCharacter(FrameGlyph glyph) {
  switch (glyph) {
    case FrameGlyph::Horizontal:
      return 'q';
    case FrameGlyph::Vertical:
      return 'x';
    case FrameGlyph::TopLeft:
      return 'l';
    case FrameGlyph::TopRight:
      return 'k';
    case FrameGlyph::BottomLeft:
      return 'm';
    case FrameGlyph::BottomRight:
      return 'j';
  }
  return 'q';
}

// One character of the screen as a wide character, or 0 when it cannot be shown.
wchar_t wideOf(std::uint16_t cp932) {
  return static_cast<wchar_t>(screenGlyph(cp932));
}

}  // namespace

void TerminalDisplay::startColours() {
  colours_ = has_colors();
  if (colours_) {
    start_color();
    // With fewer colours or pairs than this, cellLook is asked for its looks without colours and
    // colourPair stays at 0.
    colours_ = COLORS >= 8 && COLOR_PAIRS >= 16;
  }
}

short TerminalDisplay::colourPair(short fg, short bg) {
  if (!colours_) return 0;
  // A 0 in the table means that no pair has been set up for this combination yet.
  short& pair = pairs_[fg & 7][bg & 7];
  if (pair == 0) {
    // Pair 0 is curses' own white on black, so this combination uses up no pair.
    if (fg == COLOR_WHITE && bg == COLOR_BLACK) return 0;
    if (nextPair_ >= COLOR_PAIRS) return 0;
    pair = nextPair_++;
    init_pair(pair, fg, bg);
  }
  return pair;
}

void TerminalDisplay::putFrame(int row, int column, const ScreenCell& cell, short pair,
                               unsigned attrs) {
  wchar_t text[2] = {L' ', L'\0'};
  attr_t a = static_cast<attr_t>(attrs);
  switch (frames_) {
    case FrameStyle::Unicode:
      text[0] = wideOfUtf8(frameGlyphUtf8(cell.glyph, cell.doubleLine));
      break;
    case FrameStyle::Lines:
      text[0] = static_cast<wchar_t>(lineSetCharacter(cell.glyph));
      // Without this attribute the terminal would show the plain letter, such as q, instead of a
      // line.
      a |= A_ALTCHARSET;
      break;
    case FrameStyle::Ascii:
      text[0] = static_cast<wchar_t>(frameGlyphAscii(cell.glyph));
      break;
  }
  cchar_t cc{};
  setcchar(&cc, text, a, pair, nullptr);
  mvadd_wch(row, column, &cc);
}

void TerminalDisplay::drawTooSmall(int rows, int columns) {
  erase();
  const std::string text = tooSmallNotice(rows, columns);
  // Written character by character, wrapped at the terminal's width.
  std::mbstate_t state{};
  int r = 0, c = 0;
  for (std::size_t i = 0; i < text.size() && r < rows;) {
    wchar_t wc = 0;
    const std::size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
    // The error results -1 and -2 are huge as size_t, so this one test ends the notice at a bad or
    // cut-off sequence too.
    if (n == 0 || n > text.size() - i) break;
    i += n;
    const int width = wcwidth(wc) == 2 ? 2 : 1;
    // A two-column character is not split at the edge: with 10 columns and c at 9, 9 + 2 exceeds
    // 10 and it starts the next row.
    if (c + width > columns) {
      c = 0;
      ++r;
      if (r >= rows) break;
    }
    const wchar_t one[2] = {wc, L'\0'};
    mvaddwstr(r, c, one);
    c += width;
  }
  curs_set(0);
  refresh();
}

void TerminalDisplay::draw(const ScreenImage& image) {
  // Curses knows nothing of the overlays, so the list is built and written anew with each draw.
  overlays_.clear();
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const ScreenCell& cell = image.at(r, c);
      const Style style = cellStyle(cell, colours_);
      const short pair = colourPair(style.fg, style.bg);
      if (cell.kind == CellKind::Frame) {
        putFrame(r, c, cell, pair, static_cast<unsigned>(style.attrs));
        continue;
      }
      wchar_t text[2] = {L' ', L'\0'};
      bool filler = false;
      if (cell.kind == CellKind::Single) {
        text[0] = wideOf(cell.byte);
      } else if (cell.kind == CellKind::Lead && c + 1 < kScreenColumns) {
        // The lead byte is the high half of the code: 0x82 followed by 0xA0 gives 0x82A0. A lead
        // byte in the last column has no partner and stays a blank.
        text[0] = wideOf(static_cast<std::uint16_t>(cell.byte << 8 | image.at(r, c + 1).byte));
        const int width = text[0] != 0 ? wcwidth(text[0]) : -1;
        if (width < 1 || width > 2) text[0] = L'?';
        filler = width != 2;
        // With wideAmbiguous_ set, an ideographic space holds both columns in curses' picture, and
        // the real character is remembered to be written over it after the refresh.
        if (filler && wideAmbiguous_) {
          overlays_.push_back({r, c, text[0], static_cast<unsigned>(style.attrs), pair});
          text[0] = L'\u3000';
          filler = false;
        }
      }
      // Cells other than a lead byte own one column, so a character of any other width is replaced
      // before it can disturb the row.
      if (text[0] == 0 || (cell.kind != CellKind::Lead && wcwidth(text[0]) != 1)) text[0] = L'?';
      cchar_t cc{};
      setcchar(&cc, text, style.attrs, pair, nullptr);
      mvadd_wch(r, c, &cc);
      if (cell.kind == CellKind::Lead && c + 1 < kScreenColumns) {
        // The trail cell belongs to the character just drawn and must not be drawn as a cell of
        // its own.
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
  if (image.cursor.visible) {
    curs_set(1);
    // Drawing moves the curses cursor along, so it is placed after the last cell.
    move(image.cursor.row, image.cursor.column);
  } else {
    curs_set(0);
  }
  // The refresh has to come first, or it would paint the placeholders over the overlays.
  refresh();
  writeOverlays(image);
}

namespace {

// Where the terminal library's output functions put their bytes while overlays are written (set
// only for the length of writeOverlays).
std::string* gOverlayBytes = nullptr;

// tputs and vid_puts take a bare function without a context argument, so the target string is
// reached through gOverlayBytes.
int collectByte(int c) {
  if (gOverlayBytes != nullptr) gOverlayBytes->push_back(static_cast<char>(c));
  return c;
}

}  // namespace

// Writes each remembered ambiguous character over its placeholder, straight to the terminal after
// what the refresh sent, then puts the cursor and the attributes back where the library believes
// them to be.
void TerminalDisplay::writeOverlays(const ScreenImage& image) {
  if (overlays_.empty() || fd_ < 0) return;
  const char* cup = tigetstr(const_cast<char*>("cup"));
  // tigetstr answers null for a capability the terminal lacks and -1 for a name that is no string
  // capability; without cursor addressing the placeholders stay.
  if (cup == nullptr || cup == reinterpret_cast<const char*>(-1)) return;
  std::string bytes;
  gOverlayBytes = &bytes;
  for (const Overlay& o : overlays_) {
    tputs(tiparm(cup, o.row, o.column), 1, collectByte);
    vid_puts(static_cast<attr_t>(o.attrs), o.pair, nullptr, collectByte);
    char utf8[MB_LEN_MAX + 1] = {};
    std::mbstate_t state{};
    const std::size_t n = std::wcrtomb(utf8, o.character, &state);
    // A character the locale cannot encode is left out, and its placeholder remains.
    if (n != static_cast<std::size_t>(-1)) bytes.append(utf8, n);
  }
  vid_puts(A_NORMAL, 0, nullptr, collectByte);
  int row = 0, column = 0;
  getyx(stdscr, row, column);
  if (image.cursor.visible) {
    row = image.cursor.row;
    column = image.cursor.column;
  }
  tputs(tiparm(cup, row, column), 1, collectByte);
  // bytes is local, so the pointer is cleared before the string goes away.
  gOverlayBytes = nullptr;
  for (std::string_view rest = bytes; !rest.empty();) {
    // write may take only part of the bytes; the loop goes on from the first one not sent.
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace kvr7
