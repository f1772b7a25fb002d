// Code page 932 character by character, from one table on every system (platform/base/
// cp932_table_data.h, generated from glibc's CP932 converter): Linux and Windows write and read
// the same bytes.
#pragma once

#include <cstdint>

namespace kvr7 {

// The character of one CP932 code (a byte, or lead byte * 256 + trail byte); 0 when the code is
// no character (byte 0x00 is U+0000).
char16_t unicodeOfCp932(std::uint16_t code);

// The CP932 code of a character (a code below 0x100 is one byte); 0 when CP932 has no form of it
// (U+0000 is byte 0x00).
std::uint16_t cp932OfUnicode(char32_t character);

}  // namespace kvr7
