#include "link/hex_fields.h"

#include "platform/base/hex_digits.h"

namespace kvr7 {

namespace {

// Up to n characters; non-digits are skipped and the value keeps the low bits of its width.
// The field ends at its NUL: what lies behind it is an earlier answer's left-over or memory that
// is not the field's, and must not be read into the value.
template <typename T>
T skippingHex(const char* text, std::uint8_t n) {
  std::uint32_t value = 0;
  if (text == nullptr) return 0;
  for (std::uint8_t i = 0; i < n && text[i] != '\0'; ++i) {
    const int digit = hexDigitValue(text[i]);
    if (digit >= 0) value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return static_cast<T>(value);
}

}  // namespace

std::uint8_t hexByte(const char* text, std::uint8_t n) {
  return skippingHex<std::uint8_t>(text, n);
}

std::uint16_t hexWord(const char* text, std::uint8_t n) {
  return skippingHex<std::uint16_t>(text, n);
}

std::uint32_t hexLong(const char* text, std::uint8_t n) {
  if (text == nullptr) return 0;
  std::uint8_t places = n;
  // Leading zeros use up places of the field.
  while (*text == '0') {
    if (places == 0) return 0;
    --places;
    ++text;
  }
  std::uint32_t value = 0;
  for (; places > 0 && *text != '\0'; --places, ++text) {
    const int digit = hexDigitValue(*text);
    value <<= 4;
    if (digit > 0) value += static_cast<std::uint32_t>(digit);
  }
  return value;
}

ByteHex byteToHex(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return ByteHex{{kDigits[value >> 4], kDigits[value & 0x0F], '\0'}};
}

int isHexField(const char* text, std::uint16_t maxDigits, const LinkProfile& profile) {
  if (text == nullptr) return 0;
  while (*text == ' ') ++text;
  std::uint32_t digits = 0;
  for (; *text != '\0'; ++text) {
    if (hexDigitValue(*text) < 0) return 0;
    ++digits;
  }
  if (digits > maxDigits) return 0;
  if (digits == 0) return profile.emptyHexFieldValid ? 1 : 0;
  return 1;
}

std::int16_t decimalField(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  // Held in 16 bits as the programs' int is: larger numbers wrap.
  std::uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(*text - '0'));
  }
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

}  // namespace kvr7
