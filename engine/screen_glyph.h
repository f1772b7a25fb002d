// The character a display shows for one character of the engine's screen.
#pragma once

#include <cstdint>

namespace kvr7 {

// The Unicode character of a screen character (a byte, or lead byte * 256 + trail byte); 0 when
// it has none.  Every single byte has a one-column glyph, bytes that are binary data in the
// buffer editor's character column included: 0x7F, which CP932 leaves without one, is U+2302
// (the PC's character set shows it as a house), and 0xA0, which CP932 does not assign, a blank.
char16_t screenGlyph(std::uint16_t cp932);

}  // namespace kvr7
