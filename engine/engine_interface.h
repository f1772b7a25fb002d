// The window engine's interrupt interface as both sides see it: the function codes, the layout of
// the 52-byte parameter block, the result words, the six entry points, the flag word and the key
// codes of entry 3.  The engine (engine/) implements it and the client (screen/) calls it; the
// client includes this header only and never links the engine, so the two meet at these numbers
// and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/environment.h"
#include "platform/base/hex_digits.h"

namespace kvr7 {

// The interrupt the engine is installed at when WENGIN names none.
inline constexpr std::uint8_t kDefaultEngineInterrupt = 0xF4;
// The engine's signature, found at offsets 3 to 8 of the code its vector points to.
inline constexpr std::string_view kEngineSignature = "WENGIN";
inline constexpr std::size_t kSignatureOffset = 3;

// The interrupt named by the first environment string "WENGIN=" followed by two upper-case hex
// digits; 0xF4 when there is none.  The engine installs itself there and the client looks there.
inline std::uint8_t findEngineInterrupt(const Environment& env) {
  constexpr std::string_view kPrefix = "WENGIN=";
  for (const std::string& entry : env.entries()) {
    if (entry.size() < kPrefix.size() + 2 || entry.compare(0, kPrefix.size(), kPrefix) != 0) {
      continue;
    }
    const int high = upperHexDigitValue(entry[kPrefix.size()]);
    const int low = upperHexDigitValue(entry[kPrefix.size() + 1]);
    if (high >= 0 && low >= 0) return static_cast<std::uint8_t>(high * 16 + low);
  }
  return kDefaultEngineInterrupt;
}

// Function codes (AX).
namespace enginefn {
inline constexpr std::uint16_t kOpen = 0x0000, kClose = 0x0001, kOpenWindow = 0x0002,
                               kCloseWindow = 0x0003, kShowKeyLabels = 0x0004, kPutText = 0x010B,
                               kGetText = 0x0116, kGetTextRange = 0x0117, kScrollUp = 0x0118,
                               kScrollDown = 0x0119, kClearWindow = 0x011A, kShowCursor = 0x011C,
                               kCreateKeyLabels = 0x0300, kSetKeyLabels = 0x0301,
                               kGetEntries = 0x0403;
inline constexpr std::array<std::uint16_t, 15> kAll = {
    kOpen,        kClose,      kOpenWindow,      kCloseWindow,  kShowKeyLabels,
    kPutText,     kGetText,    kGetTextRange,    kScrollUp,     kScrollDown,
    kClearWindow, kShowCursor, kCreateKeyLabels, kSetKeyLabels, kGetEntries};
}  // namespace enginefn

// The parameter block (ES:BX): little-endian 16-bit words, far pointers offset first, then
// segment.  The result word at 0, argument word n (1 to 15) at 2n, far pointers A to D after them.
inline constexpr std::size_t kParamBlockSize = 52;
inline constexpr std::size_t kBlockResult = 0x00;
inline constexpr int kBlockLastWord = 15;
inline constexpr std::size_t kBlockPointerA = 0x20, kBlockPointerB = 0x24, kBlockPointerC = 0x28,
                             kBlockPointerD = 0x2C;
inline constexpr std::size_t blockWordOffset(int n) {
  return static_cast<std::size_t>(2 * n);
}

// Result words: 0 (or a window number, or a handle) on success, 0xFFFF when a call is refused.
inline constexpr std::uint16_t kEngineOk = 0, kEngineRefused = 0xFFFF;

// The far entry points that function 0x0403 writes into the table at pointer A.
inline constexpr std::size_t kEngineEntryCount = 6;
// Entry 3's modes: 2 answers 0 at once when no key is waiting, 0 waits for one.
inline constexpr std::uint16_t kKeyNoWait = 2, kKeyWait = 0;

// Bits of a window's flag word (entry 1).
inline constexpr std::uint16_t kEngineFlagOpen = 0x0001, kEngineFlagKeys = 0x0004;

// The window kind (w1 of 0x0002) of a list window, drawn with a double-line frame.
inline constexpr std::uint16_t kListWindowKind = 12;

// Key codes of entry 3: a plain key as its character, the other keys as below.
namespace enginekey {
inline constexpr std::uint16_t kEnter = 0x0D, kEsc = 0x1B, kBackspace = 0x08, kCtrlD = 0x04,
                               kCtrlG = 0x07, kCtrlS = 0x13, kQuestion = 0x3F, kUp = 0x7F81,
                               kDown = 0x7F82, kLeft = 0x7F83, kRight = 0x7F84, kDelete = 0x7F88,
                               kF1 = 0x7FA1, kF10 = 0x7FAA, kHelp = 0xF81F;
}  // namespace enginekey

}  // namespace kvr7
