/*
 * Keeps a grid of screen cells that holds CP932 text, with a two-byte character stored as a Lead
 * cell followed by a Trail cell. put() splits a string into characters and hands them to
 * putCharacter(), which uses release() to blank the other half of any pair it is about to break.
 * text() reads cells back as bytes, and scroll() moves whole rows, so pairs stay together.
 */
#include "engine/text_grid.h"

#include <algorithm>

#include "platform/base/text.h"

namespace kvr7 {
namespace {

ScreenCell blankCell() {
  ScreenCell c;
  c.layer = CellLayer::Window;
  return c;
}

bool isSjisTrailByte(unsigned char b) {
  // 0x7F is a gap inside the trail byte range.
  return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

}  // namespace

TextGrid::TextGrid(int rows, int columns)
    : rows_(rows),
      columns_(columns),
      cells_(static_cast<std::size_t>(rows * columns), blankCell()) {}

// Blanks the partner of the cell but not the cell itself, which the caller is about to overwrite.
void TextGrid::release(int row, int column) {
  const ScreenCell& c = cell(row, column);
  if (c.kind == CellKind::Lead && column + 1 < columns_) {
    cell(row, column + 1) = blankCell();
  } else if (c.kind == CellKind::Trail && column > 0) {
    cell(row, column - 1) = blankCell();
  }
}

void TextGrid::putCharacter(int row, int column, std::uint8_t lead, std::uint8_t trail,
                            std::uint8_t attr) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
  ScreenCell c = blankCell();
  c.attr = attr;
  // A trail of 0 marks a single-byte character; 0 is not a valid trail byte.
  if (trail == 0) {
    release(row, column);
    c.kind = CellKind::Single;
    c.byte = lead < 0x20 ? std::uint8_t{' '} : lead;
    cell(row, column) = c;
    return;
  }
  if (column + 1 >= columns_) {
    // No room for both halves: the last column shows a blank instead of half a character.
    release(row, column);
    c.kind = CellKind::Single;
    c.byte = ' ';
    cell(row, column) = c;
    return;
  }
  release(row, column);
  // Both columns can break a pair. Writing at columns 5 and 6 over pairs at 4-5 and 6-7 leaves
  // blanks at 4 and 7.
  release(row, column + 1);
  c.kind = CellKind::Lead;
  c.byte = lead;
  cell(row, column) = c;
  c.kind = CellKind::Trail;
  c.byte = trail;
  cell(row, column + 1) = c;
}

// Returns the column after the last one written, so calls can be chained. Text ends at a NUL or
// line break, or at the right edge.
int TextGrid::put(int row, int column, std::string_view cp932, std::uint8_t attr) {
  if (row < 0 || row >= rows_ || column < 0) return column;
  std::size_t i = 0;
  while (i < cp932.size() && column < columns_) {
    const auto b = static_cast<unsigned char>(cp932[i]);
    if (b == '\0' || b == '\n' || b == '\r') break;
    if (isSjisLeadByte(b) && i + 1 < cp932.size() &&
        isSjisTrailByte(static_cast<unsigned char>(cp932[i + 1]))) {
      const bool fits = column + 1 < columns_;
      putCharacter(row, column, b, static_cast<std::uint8_t>(cp932[i + 1]), attr);
      // In an 80-column grid, a wide character at column 79 becomes a blank there and 80 is
      // returned.
      if (!fits) return columns_;
      column += 2;
      i += 2;
      continue;
    }
    // A lead byte without its trail is shown as a question mark rather than half a character.
    putCharacter(row, column, isSjisLeadByte(b) ? std::uint8_t{'?'} : b, 0, attr);
    ++column;
    ++i;
  }
  return column;
}

std::string TextGrid::text(int row, int first, int last) const {
  std::string out;
  if (row < 0 || row >= rows_) return out;
  first = std::max(first, 0);
  last = std::min(last, columns_ - 1);
  for (int c = first; c <= last; ++c) {
    const ScreenCell& x = at(row, c);
    // A half whose partner lies outside the range becomes a space, so the result has one byte per
    // column and no broken character.
    const bool cutTrail = x.kind == CellKind::Trail && c == first;
    const bool cutLead = x.kind == CellKind::Lead && c == last;
    if (x.kind == CellKind::Blank || cutTrail || cutLead) {
      out += ' ';
    } else {
      out += static_cast<char>(x.byte);
    }
  }
  return out;
}

void TextGrid::clear() {
  std::fill(cells_.begin(), cells_.end(), blankCell());
}

void TextGrid::scroll(int first, int count) {
  if (first < 0 || first >= rows_ || count == 0) return;
  const int span = rows_ - first;
  // Limited to the rows from first down, so a large count just blanks them.
  const int n = std::min(count < 0 ? -count : count, span);
  auto rowBegin = [&](int r) { return cells_.begin() + static_cast<std::ptrdiff_t>(index(r, 0)); };
  if (count > 0) {
    // With 25 rows, first 2 and count 3, rows 5-24 move up to 2-21 and rows 22-24 become blank.
    std::copy(rowBegin(first + n), cells_.end(), rowBegin(first));
    std::fill(rowBegin(rows_ - n), cells_.end(), blankCell());
  } else {
    // Moving down, the target overlaps the end of the source, so copying runs from the back to
    // avoid overwriting rows not yet moved.
    std::copy_backward(rowBegin(first), rowBegin(rows_ - n), cells_.end());
    std::fill(rowBegin(first), rowBegin(first + n), blankCell());
  }
}

}  // namespace kvr7
