#include "engine/key_translation.h"

#include <array>
#include <utility>

#include "platform/keyboard.h"

namespace kvr7 {

std::optional<std::uint16_t> engineKeyForScanCode(std::uint8_t scanCode) {
  if (scanCode >= scan::kF1 && scanCode <= scan::kF10) {
    return static_cast<std::uint16_t>(wekey::kF1 + (scanCode - scan::kF1));
  }
  static constexpr std::array<std::pair<std::uint8_t, std::uint16_t>, 6> kTable{{
      {scan::kUp, wekey::kUp},
      {scan::kDown, wekey::kDown},
      {scan::kLeft, wekey::kLeft},
      {scan::kRight, wekey::kRight},
      {scan::kDelete, wekey::kDelete},
      {0x54, wekey::kHelp},  // Shift-F1
  }};
  for (const auto& [code, key] : kTable) {
    if (code == scanCode) return key;
  }
  return std::nullopt;
}

}  // namespace kvr7
