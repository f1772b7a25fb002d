// The value of one hexadecimal digit, for every reader of hexadecimal text on the PC side (hex
// fields, record lines, typed digits, the WENGIN variable).
#pragma once

namespace kvr7 {

// 0 to 15 for 0-9, A-F and a-f; -1 for any other character or key code.
constexpr int hexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The same for the upper-case digits 0-9 and A-F only; -1 for a-f as for any other character.
constexpr int upperHexDigitValue(int c) {
  return c >= 'a' && c <= 'f' ? -1 : hexDigitValue(c);
}

}  // namespace kvr7
