/*
 * Translates extended keys to engine codes, function keys by offset and a few others by table; the
 * rest give nothing.
 */
#include "engine/key_translation.h"

#include <array>
#include <utility>

#include "platform/terminal/keyboard.h"

namespace kvr7 {

std::optional<std::uint16_t> engineKeyForScanCode(std::uint8_t scanCode) {
  if (scanCode >= scan::kF1 && scanCode <= scan::kF10) {
    // Both ranges run in step: three past scan::kF1 gives 0x7FA1 + 3, 0x7FA4.
    return static_cast<std::uint16_t>(enginekey::kF1 + (scanCode - scan::kF1));
  }
  static constexpr std::array<std::pair<std::uint8_t, std::uint16_t>, 6> kTable{{
      {scan::kUp, enginekey::kUp},
      {scan::kDown, enginekey::kDown},
      {scan::kLeft, enginekey::kLeft},
      {scan::kRight, enginekey::kRight},
      {scan::kDelete, enginekey::kDelete},
      {scan::kShiftF1, enginekey::kHelp},
  }};
  for (const auto& [code, key] : kTable) {
    if (code == scanCode) return key;
  }
  return std::nullopt;
}

}  // namespace kvr7
