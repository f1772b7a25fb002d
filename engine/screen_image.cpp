/*
 * Reads the cell grid back as UTF-8 text, taking characters through the CP932 conversion and
 * frames from fixed glyphs, and blanks halves of full-width characters left without their partner.
 */
#include "engine/screen_image.h"

#include "platform/base/text.h"

namespace kvr7 {

const char* frameGlyphUtf8(FrameGlyph glyph, bool doubleLine) {
  switch (glyph) {
    case FrameGlyph::Horizontal:
      return doubleLine ? "═" : "─";
    case FrameGlyph::Vertical:
      return doubleLine ? "║" : "│";
    case FrameGlyph::TopLeft:
      return doubleLine ? "╔" : "┌";
    case FrameGlyph::TopRight:
      return doubleLine ? "╗" : "┐";
    case FrameGlyph::BottomLeft:
      return doubleLine ? "╚" : "└";
    case FrameGlyph::BottomRight:
      return doubleLine ? "╝" : "┘";
  }
  return " ";
}

char frameGlyphAscii(FrameGlyph glyph) {
  switch (glyph) {
    case FrameGlyph::Horizontal:
      return '-';
    case FrameGlyph::Vertical:
      return '|';
    default:
      return '+';
  }
}

std::string ScreenImage::utf8Text(int row, int first, int last) const {
  std::string out;
  for (int c = first; c <= last && c < kScreenColumns; ++c) {
    const ScreenCell& cell = at(row, c);
    switch (cell.kind) {
      case CellKind::Blank:
        out += ' ';
        break;
      case CellKind::Single:
        // Control bytes read as blanks, so they do not reach the text as control characters.
        out += cell.byte < 0x20 ? std::string(" ")
                                : utf8FromSjis(std::string(1, static_cast<char>(cell.byte)));
        break;
      case CellKind::Lead:
        // Both halves must lie inside the range: with last at 9, a lead in column 9 gives a blank.
        // Otherwise the pair becomes one character and its trail is skipped.
        if (c + 1 <= last && c + 1 < kScreenColumns && at(row, c + 1).kind == CellKind::Trail) {
          const char pair[2] = {static_cast<char>(cell.byte),
                                static_cast<char>(at(row, c + 1).byte)};
          out += utf8FromSjis(std::string_view(pair, 2));
          ++c;
        } else {
          out += ' ';
        }
        break;
      // Met only when no lead before it took it in, as when the range begins at a trail.
      case CellKind::Trail:
        out += ' ';
        break;
      case CellKind::Frame:
        out += frameGlyphUtf8(cell.glyph, cell.doubleLine);
        break;
    }
  }
  return out;
}

void repairSplitCharacters(ScreenImage& image) {
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      ScreenCell& cell = image.at(r, c);
      const bool lonelyLead =
          cell.kind == CellKind::Lead &&
          (c + 1 >= kScreenColumns || image.at(r, c + 1).kind != CellKind::Trail);
      const bool lonelyTrail =
          cell.kind == CellKind::Trail && (c == 0 || image.at(r, c - 1).kind != CellKind::Lead);
      // A blanked lead does not skip the next cell: for Lead, Lead, Trail in columns 4 to 6,
      // column 4 is blanked and 5 and 6 stay a pair.
      if (lonelyLead || lonelyTrail) {
        cell.kind = CellKind::Blank;
        cell.byte = ' ';
      }
      if (cell.kind == CellKind::Lead) ++c;  // its trail is checked with it
    }
  }
}

}  // namespace kvr7
