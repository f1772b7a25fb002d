#include "engine/screen_glyph.h"

#include <string>

#include "platform/base/text.h"

namespace kvr7 {

char16_t screenGlyph(std::uint16_t cp932) {
  if (cp932 == 0x7F) return u'\u2302';
  if (cp932 == 0xA0) return u' ';
  std::string bytes;
  if (cp932 > 0xFF) bytes.push_back(static_cast<char>(cp932 >> 8));
  bytes.push_back(static_cast<char>(cp932 & 0xFF));
  const std::string utf8 = utf8FromSjis(bytes);
  const auto b = [&utf8](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  char32_t c = 0;
  if (utf8.size() == 1) {
    c = b(0);
  } else if (utf8.size() == 2) {
    c = (b(0) & 0x1Fu) << 6 | (b(1) & 0x3Fu);
  } else if (utf8.size() == 3) {
    c = (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
  }
  return c == 0xFFFD ? u'\0' : static_cast<char16_t>(c);
}

}  // namespace kvr7
