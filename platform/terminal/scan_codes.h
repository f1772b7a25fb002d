// The keys the programs compare: the PC scan codes of the extended keys (what the keyboard hands
// over after a 0) and the codes of the plain keys.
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

// Key codes of the plain keys the screens compare; an extended key is compared by its scan code.
namespace keys {
inline constexpr int kEnter = 0x0D, kEsc = 0x1B, kBackspace = 0x08, kCtrlC = 0x03, kCtrlD = 0x04,
                     kCtrlE = 0x05, kCtrlR = 0x12, kCtrlS = 0x13, kCtrlX = 0x18, kQuestion = 0x3F;
}  // namespace keys

}  // namespace kvr7
