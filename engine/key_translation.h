// The engine's key codes, made from the PC key codes that the keyboard delivers (a plain key as
// its byte, an extended key as 0 and its scan code).
#pragma once

#include <cstdint>
#include <optional>

#include "engine/engine_interface.h"

namespace kvr7 {

// The engine key code of an extended key (scan code after the 0), or nothing when the engine
// gives the key no code (it is then dropped).  Shift-F1 is the help key.  Keys such as Home or
// PgUp get no code: a code whose low byte is above a blank would reach the line editor as a typed
// character.
std::optional<std::uint16_t> engineKeyForScanCode(std::uint8_t scanCode);

}  // namespace kvr7
