#include "platform/base/text.h"

#include <cctype>
#include <cstdint>
#include <optional>

#include "platform/base/cp932_table.h"
#include "platform/base/environment.h"

namespace kvr7 {
namespace {

// Length of the UTF-8 sequence that starts with b (1 for a stray byte).
std::size_t utf8SequenceLength(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  std::size_t n = 1;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
  }
  if (n > s.size()) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

bool isSjisTrailByte(unsigned char b) {
  return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Bytes one unconvertible CP932 character takes: a lead byte with a proper trail byte is one
// character of two bytes; anything else is one stray byte.
std::size_t badSjisLength(std::string_view s) {
  if (s.size() >= 2 && isSjisLeadByte(static_cast<unsigned char>(s[0])) &&
      isSjisTrailByte(static_cast<unsigned char>(s[1]))) {
    return 2;
  }
  return 1;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool namesUtf8(std::string_view codeset) {
  const std::string l = lower(codeset);
  return l == "utf-8" || l == "utf8";
}

// The names a locale gives code page 932 by: SJIS, Shift_JIS, CP932, Windows-31J, MS932, PCK.
bool namesCp932(std::string_view codeset) {
  std::string bare;
  for (const char c : lower(codeset)) {
    if (c != '-' && c != '_') bare.push_back(c);
  }
  for (const char* name : {"sjis", "shiftjis", "cp932", "windows31j", "ms932", "mskanji", "pck"}) {
    if (bare == name) return true;
  }
  return false;
}

// Bytes below 0x80 are the same characters in CP932 and UTF-8: most texts the programs write
// (reports, dump rows, records) pass as they are.
bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The character a well-formed UTF-8 sequence of n bytes at the start of s holds (shortest form,
// no surrogate, at most U+10FFFF), or -1.
long utf8Character(std::string_view s, std::size_t n) {
  const auto b = static_cast<unsigned char>(s[0]);
  char32_t c = n == 1 ? b : n == 2 ? b & 0x1Fu : n == 3 ? b & 0x0Fu : b & 0x07u;
  for (std::size_t i = 1; i < n; ++i) c = c << 6 | (static_cast<unsigned char>(s[i]) & 0x3Fu);
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  return static_cast<long>(c);
}

// c is below U+10000, as every character of the code page 932 table is.
void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Language tags (U+E0000-U+E007F) say nothing to be seen: they are left out, not marked.
bool isLanguageTag(char32_t c) {
  return c >= 0xE0000 && c <= 0xE007F;
}

}  // namespace

std::string sjis(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const auto b = static_cast<unsigned char>(utf8[0]);
    if (b < 0x80) {
      out.push_back(utf8[0]);
      utf8.remove_prefix(1);
      continue;
    }
    const std::size_t n = utf8SequenceLength(utf8);
    const long c = n > 1 ? utf8Character(utf8, n) : -1;
    utf8.remove_prefix(n);
    if (c < 0) {
      out.push_back('?');
      continue;
    }
    if (isLanguageTag(static_cast<char32_t>(c))) continue;
    const std::uint16_t code = cp932OfUnicode(static_cast<char32_t>(c));
    if (code == 0) {
      out.push_back('?');
    } else {
      if (code > 0xFF) out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code & 0xFF));
    }
  }
  return out;
}

std::string utf8FromSjis(std::string_view cp932) {
  if (isAscii(cp932)) return std::string(cp932);
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(cp932.size() * 3 / 2);
  while (!cp932.empty()) {
    const auto b = static_cast<unsigned char>(cp932[0]);
    if (b < 0x80) {
      out.push_back(cp932[0]);
      cp932.remove_prefix(1);
      continue;
    }
    char16_t c = 0;
    if (!isSjisLeadByte(b)) {
      c = unicodeOfCp932(b);
    } else if (cp932.size() >= 2) {
      c = unicodeOfCp932(static_cast<std::uint16_t>(b << 8 | static_cast<unsigned char>(cp932[1])));
    }
    if (c == 0) {
      out.append(kReplacement);
      cp932.remove_prefix(badSjisLength(cp932));
      continue;
    }
    appendUtf8(c, out);
    cp932.remove_prefix(isSjisLeadByte(b) ? 2 : 1);
  }
  return out;
}

OutputCodepage chooseOutputCodepage(const Environment& env) {
  if (const std::optional<std::string> cp = env.get("KVR7_CODEPAGE")) {
    if (*cp == "932") return OutputCodepage::Cp932;
    if (namesUtf8(*cp)) return OutputCodepage::Utf8;
  }
  // The first of LC_ALL, LC_CTYPE, LANG that is set and not empty names the locale.  Only a
  // locale whose codeset is code page 932 gets the bytes as they are; any other (C and POSIX,
  // which name no codeset, included) gets UTF-8, what today's terminals show.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::optional<std::string> locale = env.get(name);
    if (!locale || locale->empty()) continue;
    std::string_view codeset(*locale);
    const std::size_t dot = codeset.find('.');
    if (dot == std::string_view::npos) return OutputCodepage::Utf8;
    codeset.remove_prefix(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    return namesCp932(codeset) ? OutputCodepage::Cp932 : OutputCodepage::Utf8;
  }
  return OutputCodepage::Utf8;
}

std::string Cp932Decoder::decode(std::string_view cp932) {
  std::string piece = std::move(pending_);
  pending_.clear();
  piece.append(cp932);
  // Walk the characters: a lead byte at the very end waits for its trail byte.
  std::size_t i = 0;
  while (i < piece.size()) {
    const bool lead = isSjisLeadByte(static_cast<unsigned char>(piece[i]));
    if (lead && i + 1 == piece.size()) {
      pending_ = piece.substr(i);
      piece.resize(i);
      break;
    }
    i += lead ? 2 : 1;
  }
  return utf8FromSjis(piece);
}

}  // namespace kvr7
