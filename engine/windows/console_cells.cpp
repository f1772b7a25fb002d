/*
 * Turns the composed screen image into Windows console cells, and builds a notice for a console
 * that is too small. For each cell the look gives the attribute word and the cell kind picks the
 * character; a full-width character fills two cells in the form the caller names. The functions
 * keep no state between calls.
 */
#include "engine/windows/console_cells.h"

#include <string>

#include "engine/display_notice.h"
#include "engine/screen_glyph.h"
#include "platform/base/text.h"

namespace kvr7 {
namespace {

// Fills the second cell of a full-width character in the WineTerminal form.
constexpr WCHAR kZeroWidthSpace = 0x200B;
constexpr WORD kNoticeAttribute = 0x07;

CHAR_INFO cellOf(WCHAR character, WORD attribute) {
  CHAR_INFO cell{};
  cell.Char.UnicodeChar = character;
  cell.Attributes = attribute;
  return cell;
}

// The two cells of a full-width character in the given form.
void putWide(CHAR_INFO* at, WCHAR character, WORD attribute, WideCellForm form) {
  // Both cells are written in each form, so callers can step over the second one.
  switch (form) {
    case WideCellForm::Marked:
      at[0] = cellOf(character, attribute | COMMON_LVB_LEADING_BYTE);
      at[1] = cellOf(character, attribute | COMMON_LVB_TRAILING_BYTE);
      return;
    case WideCellForm::WineWindow:
      at[0] = cellOf(character, attribute);
      at[1] = cellOf(L' ', attribute);
      return;
    case WideCellForm::WineTerminal:
      at[0] = cellOf(character, attribute);
      at[1] = cellOf(kZeroWidthSpace, attribute);
      return;
  }
}

// A glyph that takes one column, or "?" (nothing, C0 and C1 controls).
WCHAR oneColumn(char16_t glyph) {
  // A glyph of 0 is caught here too, so a byte without a character shows as "?".
  if (glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) return L'?';
  return static_cast<WCHAR>(glyph);
}

WCHAR frameCharacter(const ScreenCell& cell, FrameStyle frames) {
  if (frames != FrameStyle::Unicode) return static_cast<WCHAR>(frameGlyphAscii(cell.glyph));
  // Every line glyph is one three-byte UTF-8 sequence (U+2500 to U+257F).
  const auto* utf8 =
      reinterpret_cast<const unsigned char*>(frameGlyphUtf8(cell.glyph, cell.doubleLine));
  // Puts the code point together from 4, 6 and 6 bits: E2 94 80 gives 0x2000 | 0x500 | 0 = 0x2500.
  return static_cast<WCHAR>((utf8[0] & 0x0Fu) << 12 | (utf8[1] & 0x3Fu) << 6 | (utf8[2] & 0x3Fu));
}

}  // namespace

WORD consoleAttribute(const CellLook& look) {
  // Foreground goes in bits 0 to 2 and background in bits 4 to 6; bold brightens the foreground
  // only. Foreground 7 on background 1 in bold gives 0x07 | 0x10 | 0x08 = 0x1F.
  WORD attribute = static_cast<WORD>((look.fg & 7) | (look.bg & 7) << 4);
  if (look.bold) attribute |= FOREGROUND_INTENSITY;
  if (look.underline) attribute |= COMMON_LVB_UNDERSCORE;
  if (look.reverse) attribute |= COMMON_LVB_REVERSE_VIDEO;
  return attribute;
}

void composeConsoleCells(const ScreenImage& image, FrameStyle frames, WideCellForm form,
                         ConsoleScreen& cells) {
  for (int r = 0; r < kScreenRows; ++r) {
    // The target is one flat array, row after row, and must hold the full screen.
    CHAR_INFO* row = cells.data() + r * kScreenColumns;
    for (int c = 0; c < kScreenColumns; ++c) {
      const ScreenCell& cell = image.at(r, c);
      const WORD attribute = consoleAttribute(cellLook(cell, true));
      switch (cell.kind) {
        case CellKind::Single:
          row[c] = cellOf(oneColumn(screenGlyph(cell.byte)), attribute);
          break;
        case CellKind::Lead:
          // A lead is only joined with a trail directly to its right in the same row; without one
          // it becomes a blank, so no half character reaches the console.
          if (c + 1 < kScreenColumns && image.at(r, c + 1).kind == CellKind::Trail) {
            const char16_t glyph =
                screenGlyph(static_cast<std::uint16_t>(cell.byte << 8 | image.at(r, c + 1).byte));
            if (glyph != 0) {
              putWide(row + c, static_cast<WCHAR>(glyph), attribute, form);
            } else {
              // An unknown pair still fills both its columns, which keeps the rest of the row in
              // place.
              row[c] = cellOf(L'?', attribute);
              row[c + 1] = cellOf(L' ', attribute);
            }
            // The trail was written with its lead, using the lead's attribute, so the loop skips
            // it.
            ++c;
          } else {
            row[c] = cellOf(L' ', attribute);
          }
          break;
        case CellKind::Frame:
          row[c] = cellOf(frameCharacter(cell, frames), attribute);
          break;
        case CellKind::Blank:
        case CellKind::Trail:  // a trail cell is written with its lead; a lonely one is blank
          row[c] = cellOf(L' ', attribute);
          break;
      }
    }
  }
}

std::vector<CHAR_INFO> tooSmallCells(int rows, int columns, WideCellForm form) {
  // All cells start blank, so whatever the notice does not reach is already filled; with no rows
  // or no columns the result is empty.
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns),
                               cellOf(L' ', kNoticeAttribute));
  // In CP932 the byte count of a character equals its columns, so the wrapping below can use one
  // width for both.
  const std::string text = sjis(tooSmallNotice(rows, columns));
  int r = 0, c = 0;
  for (std::size_t i = 0; i < text.size() && r < rows;) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const bool wide = isSjisLeadByte(lead) && i + 1 < text.size();
    const int width = wide ? 2 : 1;
    const auto code = static_cast<std::uint16_t>(
        wide ? lead << 8 | static_cast<unsigned char>(text[i + 1]) : lead);
    i += static_cast<std::size_t>(width);
    if (width > columns) continue;  // a console one column wide shows no full-width character
    // Wraps before a character that would cross the edge: with 20 columns, a full-width one at
    // column 19 moves to the next row. Text past the last row is dropped.
    if (c + width > columns) {
      c = 0;
      if (++r >= rows) break;
    }
    CHAR_INFO* at = cells.data() + r * columns + c;
    if (wide) {
      putWide(at, static_cast<WCHAR>(screenGlyph(code)), kNoticeAttribute, form);
    } else {
      *at = cellOf(oneColumn(screenGlyph(code)), kNoticeAttribute);
    }
    c += width;
  }
  return cells;
}

}  // namespace kvr7
