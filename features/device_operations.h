// The F3 screen: blank check, write, read, program, compare, erase and the range-and-mode
// settings, each in a small dialog over the range and mode of SelectedDevice.
#pragma once

#include <cstdint>

#include "screen/frame.h"

namespace kvr7 {

void deviceOperationsScreen(Frame& frame);

void blankCheckDialog(Frame& frame, std::uint16_t top);
// mnemonic: "WT", "RD", "PG" or "CP".
void rangeOperationDialog(Frame& frame, std::uint16_t top, const char* mnemonic);
void eraseDialog(Frame& frame, std::uint16_t top);
void settingsDialog(Frame& frame, std::uint16_t top);

// Re-colours mode word mode (0 ALL, 1 ODD, 2 EVEN) in row 2 of the current dialog.
void markMode(Frame& frame, std::uint16_t mode, std::uint8_t attribute);

// The typed start and end as the dialogs take them: 1-5 hex digits, else the old value stands;
// a start above 0x7FFFF becomes 0x7FFFF, an end above lastAddress becomes lastAddress and an end
// below the start becomes the start.
std::uint32_t takeStartField(const std::string& text, std::uint32_t previous);
std::uint32_t takeEndField(const std::string& text, std::uint32_t previous, std::uint32_t start,
                           std::uint32_t lastAddress);

}  // namespace kvr7
