// Code page 932 inside, the terminal's encoding at the boundary.
//
// Every text the programs show is held as CP932 bytes so that byte counts, field widths and screen
// columns work as on the original machine.  Sources stay UTF-8: literals go through sjis() once.
// Both conversions use the one code page 932 table of every system (platform/base/cp932_table.h).
#pragma once

#include <string>
#include <string_view>

namespace kvr7 {

// UTF-8 to CP932.  A character CP932 cannot hold becomes "?".
std::string sjis(std::string_view utf8);
// CP932 to UTF-8.  A byte sequence that is not CP932 becomes U+FFFD.
std::string utf8FromSjis(std::string_view cp932);

// True when b is the first byte of a double-byte CP932 character.
inline bool isSjisLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

enum class OutputCodepage { Cp932, Utf8 };

class Environment;
// KVR7_CODEPAGE=932 -> Cp932, =utf-8 -> Utf8; unset: Cp932 when the locale's codeset (LC_ALL,
// LC_CTYPE, LANG) is code page 932 (SJIS, Shift_JIS, CP932, ...), else Utf8 (C and POSIX too).
OutputCodepage chooseOutputCodepage(const Environment& env);

// Converts a CP932 byte stream piece by piece, keeping a lead byte split between two pieces.
class Cp932Decoder {
 public:
  std::string decode(std::string_view cp932);

 private:
  std::string pending_;
};

}  // namespace kvr7
