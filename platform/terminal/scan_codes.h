// The PC scan codes of the extended keys: what the keyboard hands over after a 0, and what the
// programs compare.
#pragma once

#include <cstdint>

namespace kvr7 {

// Scan codes of the extended keys the programs compare.
namespace scan {
inline constexpr std::uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F,
                              kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
inline constexpr std::uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D,
                              kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kInsert = 0x52,
                              kDelete = 0x53;
// Shift-F1 (the line editor's help key; Shift-F2 to Shift-F10 follow it) and Shift-Tab.
inline constexpr std::uint8_t kShiftF1 = 0x54, kBackTab = 0x0F;
}  // namespace scan

}  // namespace kvr7
