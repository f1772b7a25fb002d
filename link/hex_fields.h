// Hexadecimal text fields: statuses, data bytes and words, sums, addresses and offsets.
#pragma once

#include <cstdint>

#include "link/link_profile.h"

namespace kvr7 {

// Up to n characters are visited, ending early at a NUL; non-digits are skipped; the value keeps
// its width (digits beyond it shift the earlier ones out).
std::uint8_t hexByte(const char* text, std::uint8_t n);
std::uint16_t hexWord(const char* text, std::uint8_t n);
// The value of the first n characters: leading zeros use up places, a non-digit counts as 0,
// a NUL ends the field early.
std::uint32_t hexLong(const char* text, std::uint8_t n);

// Two upper-case hex digits and a NUL.
struct ByteHex {
  char text[3];
  const char* c_str() const { return text; }
};
ByteHex byteToHex(std::uint8_t value);

// 1 when text (after leading blanks) is all hex digits and at most maxDigits of them.  A field
// without digits is valid as the profile says (invalid in kvr7, valid in kvr7c).
int isHexField(const char* text, std::uint16_t maxDigits, const LinkProfile& profile);

// A decimal text field as a 16-bit signed value: leading blanks, an optional sign, then digits up
// to the first other character (none gives 0); larger numbers wrap in 16 bits.
std::int16_t decimalField(const char* text);

}  // namespace kvr7
