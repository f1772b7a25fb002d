/*
 * Answers two single bytes itself and looks the rest up in the CP932 table.
 */
#include "engine/screen_glyph.h"

#include "platform/base/cp932_table.h"

namespace kvr7 {

char16_t screenGlyph(std::uint16_t cp932) {
  if (cp932 == 0x7F) return u'\u2302';
  if (cp932 == 0xA0) return u' ';
  return unicodeOfCp932(cp932);
}

}  // namespace kvr7
