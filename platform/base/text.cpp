#include "platform/base/text.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <optional>

#include "platform/base/environment.h"

namespace kvr7 {
namespace {

// One iconv conversion descriptor, closed when it goes out of scope.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much of in as it can, appending to out.  Returns the errno that stopped it (0
  // when all of the input was converted); in is advanced past what was converted.
  int convert(std::string_view& in, std::string& out) {
    char buffer[256];
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    int stop = 0;
    while (srcLeft > 0) {
      char* dst = buffer;
      std::size_t dstLeft = sizeof buffer;
      const std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      if (r != static_cast<std::size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      stop = errno;
      break;
    }
    in.remove_prefix(in.size() - srcLeft);
    // Reset the shift state so the next piece starts clean.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return stop;
  }

 private:
  iconv_t cd_;
};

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
// (reports, dump rows, records) need no converter opened for them.
bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string sjis(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  Converter conv("CP932", "UTF-8");
  if (!conv.ok()) {
    // Without the converter only ASCII is certain.
    for (const char c : utf8) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    return out;
  }
  while (!utf8.empty()) {
    if (conv.convert(utf8, out) == 0) break;
    const std::size_t skip = utf8SequenceLength(utf8);
    out.push_back('?');
    utf8.remove_prefix(skip);
  }
  return out;
}

std::string utf8FromSjis(std::string_view cp932) {
  if (isAscii(cp932)) return std::string(cp932);
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(cp932.size() * 3 / 2);
  Converter conv("UTF-8", "CP932");
  if (!conv.ok()) {
    for (const char c : cp932) {
      if (static_cast<unsigned char>(c) < 0x80) {
        out.push_back(c);
      } else {
        out.append(kReplacement);
      }
    }
    return out;
  }
  while (!cp932.empty()) {
    if (conv.convert(cp932, out) == 0) break;
    if (cp932.empty()) break;
    out.append(kReplacement);
    cp932.remove_prefix(badSjisLength(cp932));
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
