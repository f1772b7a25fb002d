// The F5 buffer editor: the programmer's buffer RAM as a hexadecimal and character dump of 16
// rows of 16 bytes, edited in place byte by byte, with the buffer operations on address ranges
// (jump, search, fill, move, reverse, clear), two number converters and printing of the page.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "features/feature_state.h"
#include "screen/frame.h"

namespace kvr7 {

inline constexpr std::uint32_t kLastTopAddress = 0x7FF00;

// What the editor shows and where its cursor is.
struct EditorView {
  std::uint16_t window = 0;
  std::uint32_t topAddress = 0;
  int cursorRow = 0, cursorColumn = 0;
  std::array<std::uint8_t, 256> page{};
  std::uint32_t jumpAddress = 0;
  bool digitPending = false;  // the first digit of the cursor cell has been typed
  std::uint8_t pendingValue = 0;

  std::uint32_t cursorAddress() const {
    return topAddress + 16u * static_cast<std::uint32_t>(cursorRow) +
           static_cast<std::uint32_t>(cursorColumn);
  }
};

// The column header and one dump line (" %05lX ", the bytes, two blanks, the characters).
std::string dumpHeader();
std::string dumpLine(std::uint32_t address, const std::uint8_t* bytes);
// One printed line of the page.
std::string printedLine(std::uint32_t address, const std::uint8_t* bytes);

void bufferEditor(Frame& frame, FeatureState& state);
// The clear of F4 and of the editor's F6: true when the user confirmed.
bool bufferClear(Frame& frame);

// The dialogs (buffer_dialogs.cpp).  True when the buffer may have changed or a jump is due.
bool addressDialog(Frame& frame, EditorView& view);
bool searchDialog(Frame& frame, FeatureState& state, EditorView& view);
bool fillDialog(Frame& frame, const EditorView& view);
bool moveDialog(Frame& frame, const EditorView& view);
bool reverseDialog(Frame& frame, const EditorView& view);
void hexToDecimalDialog(Frame& frame, const EditorView& view);
void decimalToHexDialog(Frame& frame, const EditorView& view);
void printPage(Frame& frame, const EditorView& view);

}  // namespace kvr7
