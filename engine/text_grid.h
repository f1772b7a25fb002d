// The text area of one window: rows by columns of CP932 cells.
//
// Writing keeps full-width characters whole: a pair that would cross the right edge becomes a
// blank in the last column, and a write over one half of a pair blanks the other half.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/screen_image.h"

namespace kvr7 {

class TextGrid {
 public:
  TextGrid(int rows, int columns);
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  const ScreenCell& at(int row, int column) const { return cells_[index(row, column)]; }

  // Writes CP932 text from (row, column) on, clipped at the right edge; stops at a line end.
  // Returns the column after the last one written.
  int put(int row, int column, std::string_view cp932, std::uint8_t attr);
  // Writes one half-width character, or a full-width one when lead and trail are given.
  void putCharacter(int row, int column, std::uint8_t lead, std::uint8_t trail, std::uint8_t attr);
  // The CP932 bytes of columns first to last (both included); blank cells read as blanks and a
  // half of a full-width character cut off by the range reads as a blank.
  std::string text(int row, int first, int last) const;
  void clear();
  // Moves rows first..bottom up (count > 0) or down (count < 0) by |count|; freed rows are blank.
  void scroll(int first, int count);

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>(row * columns_ + column);
  }
  ScreenCell& cell(int row, int column) { return cells_[index(row, column)]; }
  void release(int row, int column);  // blanks the partner of a pair about to be overwritten
  int rows_, columns_;
  std::vector<ScreenCell> cells_;
};

}  // namespace kvr7
