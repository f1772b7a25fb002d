// The code page 932 table both systems convert with: its shape, the characters where Windows' own
// code page differs, and that every text the programs write reads back as it was written.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/cp932_table.h"
#include "platform/base/text.h"
#include "tests/support/file_contents.h"

namespace kvr7 {
namespace {

bool isTrailByte(unsigned b) {
  return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

std::string bytesOf(std::uint16_t code) {
  std::string s;
  if (code > 0xFF) s.push_back(static_cast<char>(code >> 8));
  s.push_back(static_cast<char>(code & 0xFF));
  return s;
}

TEST(Cp932Table, CodesLieInTheLeadAndTrailRangesAndReadBackAsWritten) {
  for (unsigned code = 0x100; code <= 0xFFFF; ++code) {
    const char16_t c = unicodeOfCp932(static_cast<std::uint16_t>(code));
    if (c == 0) continue;
    SCOPED_TRACE(testing::Message() << std::hex << "code " << code);
    EXPECT_TRUE(isSjisLeadByte(static_cast<unsigned char>(code >> 8)));
    EXPECT_TRUE(isTrailByte(code & 0xFF));
    // The character is written as this code or, when it has two, as the other one, which reads
    // the same character; the second code is one of the duplicate rows (NEC's row 13, the
    // NEC-selected and the IBM extensions).
    const std::uint16_t written = cp932OfUnicode(c);
    EXPECT_EQ(unicodeOfCp932(written), c);
    if (written != code) {
      const unsigned lead = code >> 8;
      EXPECT_TRUE(lead == 0x87 || lead == 0xED || lead == 0xEE || lead == 0xFA) << lead;
    }
  }
  // Every character with a code reads back as itself, but for the one-way characters pinned in
  // WindowsDifferencesAreDecidedAsOnLinux.
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    const std::uint16_t code = cp932OfUnicode(c);
    if (code == 0) continue;
    const bool oneWay = c == 0xA2 || c == 0xA3 || c == 0xA5 || c == 0xAC || c == 0x2014 ||
                        c == 0x2016 || c == 0x203E || c == 0x2212 || c == 0x301C;
    EXPECT_EQ(unicodeOfCp932(code) == c, !oneWay) << std::hex << "U+" << unsigned{c};
  }
  EXPECT_EQ(cp932OfUnicode(0x10000), 0u);
  EXPECT_EQ(cp932OfUnicode(0x1F600), 0u);
}

TEST(Cp932Table, SingleBytes) {
  for (unsigned b = 0; b < 0x100; ++b) {
    SCOPED_TRACE(testing::Message() << std::hex << "byte " << b);
    const char16_t c = unicodeOfCp932(static_cast<std::uint16_t>(b));
    if (b < 0x80) {
      EXPECT_EQ(c, b);  // ASCII as it is, 0x5C and 0x7E included
      EXPECT_EQ(cp932OfUnicode(b), b);
    } else if (b >= 0xA1 && b <= 0xDF) {
      EXPECT_EQ(c, 0xFF61 + (b - 0xA1));  // half-width katakana
      EXPECT_EQ(cp932OfUnicode(c), b);
    } else {
      EXPECT_EQ(c, 0);  // lead bytes alone, 0x80, 0xA0 and 0xFD-0xFF: no character
    }
  }
  // In text: a byte that is no character reads U+FFFD, and the characters Windows gives those
  // bytes are written as "?".
  EXPECT_EQ(utf8FromSjis("A\x80\xA0\xFD\xFE\xFF"
                         "B"),
            "A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "B");
  EXPECT_EQ(sjis("A\xC2\x80\xEF\xA3\xB0\xEF\xA3\xB1\xEF\xA3\xB2\xEF\xA3\xB3"
                 "B"),
            "A?????B");  // U+0080, U+F8F0-U+F8F3
  EXPECT_EQ(utf8FromSjis("\xB1\xDF\xA1"), "\xEF\xBD\xB1\xEF\xBE\x9F\xEF\xBD\xA1");
  EXPECT_EQ(sjis("a\xF3\xA0\x80\x81"
                 "b"),
            "ab");  // a language tag (U+E0001) is left out, as glibc's converter leaves it
}

TEST(Cp932Table, WindowsDifferencesAreDecidedAsOnLinux) {
  struct Case {
    char32_t character;
    std::string written;  // "?": no form
  };
  // The characters Windows' code page 932 writes otherwise: each as glibc writes it.
  const Case written[] = {
      {0x0080, "?"},        {0x00A2, "\x81\x91"}, {0x00A3, "\x81\x92"}, {0x00A5, "\x5C"},
      {0x00AC, "\x81\xCA"}, {0x2014, "\x81\x5C"}, {0x2016, "\x81\x61"}, {0x203E, "\x7E"},
      {0x2212, "\x81\x7C"}, {0x301C, "\x81\x60"}, {0xF8F0, "?"},        {0xF8F1, "?"},
      {0xF8F2, "?"},        {0xF8F3, "?"},
  };
  for (const Case& c : written) {
    const std::uint16_t code = cp932OfUnicode(c.character);
    EXPECT_EQ(code == 0 ? std::string("?") : bytesOf(code), c.written)
        << std::hex << "U+" << unsigned{c.character};
  }
  // What those codes read, and what the Windows console is given to show: the full-width forms,
  // as Windows reads them too.
  struct Read {
    std::uint16_t code;
    char16_t character;
  };
  const Read read[] = {
      {0x815C, 0x2015},  // ― horizontal bar
      {0x815F, 0xFF3C},  // ＼
      {0x8160, 0xFF5E},  // ～
      {0x8161, 0x2225},  // ∥
      {0x817C, 0xFF0D},  // － of "通信エラ－"
      {0x8191, 0xFFE0},  // ￠
      {0x8192, 0xFFE1},  // ￡
      {0x81CA, 0xFFE2},  // ￢
      {0x84A1, 0x250C},  // ┌
      {0xFA40, 0x2170},  // ⅰ, IBM extension
      {0xED40, 0x7E8A},  // NEC-selected IBM extension: read, written as 0xFA5C
      {0xF040, 0xE000},  // user-defined area: private use
      {0xF9FC, 0xE757},
  };
  for (const Read& r : read) {
    EXPECT_EQ(unicodeOfCp932(r.code), r.character) << std::hex << r.code;
  }
  EXPECT_EQ(cp932OfUnicode(0x7E8A), 0xFA5Cu);
  EXPECT_EQ(cp932OfUnicode(0x2252), 0x81E0u);  // ≒: row 1, not NEC's row 13 (0x8790)
}

// The contents of the string literals of a C++ source (comments left out), as written.
std::string stringLiterals(const std::string& source) {
  std::string out;
  std::size_t i = 0;
  while (i < source.size()) {
    if (source.compare(i, 2, "//") == 0) {
      i = source.find('\n', i);
    } else if (source.compare(i, 2, "/*") == 0) {
      i = source.find("*/", i);
      if (i != std::string::npos) i += 2;
    } else if (source[i] == '"' || source[i] == '\'') {
      const char quote = source[i++];
      while (i < source.size() && source[i] != quote) {
        if (source[i] == '\\') ++i;
        if (quote == '"' && i < source.size()) out.push_back(source[i]);
        ++i;
      }
      ++i;
      out.push_back('\n');
    } else {
      ++i;
    }
    if (i == std::string::npos) break;
  }
  return out;
}

// The characters of the UTF-8 text s above U+007F.
std::vector<char32_t> charactersAboveAscii(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (n > 1 && i + n <= s.size()) {
      char32_t c = b & (0x7F >> n);
      for (std::size_t k = 1; k < n; ++k)
        c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      out.push_back(c);
    }
    i += n;
  }
  return out;
}

TEST(Cp932Table, EveryCharacterOfTheProgramsTextsReadsBackAsWritten) {
  // The texts of the sources (UTF-8, written through sjis()): a character CP932 holds must come
  // back from utf8FromSjis() as itself, or the screen and the files show another one than the
  // source says.  (Characters without a CP932 form, the frames' double lines, go out as UTF-8.)
  const std::filesystem::path root(KVR7_SOURCE_DIR);
  std::size_t files = 0;
  for (const char* folder : {"apps", "cli", "engine", "features", "image", "link", "messages",
                             "platform", "programmer", "screen", "sim_server"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      ++files;
      for (const char32_t c :
           charactersAboveAscii(stringLiterals(support::readFile(entry.path())))) {
        const std::uint16_t code = cp932OfUnicode(c);
        if (code == 0) continue;
        EXPECT_EQ(unicodeOfCp932(code), c)
            << entry.path().string() << std::hex << ": U+" << unsigned{c};
      }
    }
  }
  EXPECT_GT(files, 100u);  // the sources were found
  // The data files in code page 932: every character is one the table reads and writes back as
  // the same bytes.
  for (const char* name : {"data/KVR7.DEV", "data/KVR7.HLP"}) {
    const std::string bytes = support::readFile(root / name);
    ASSERT_FALSE(bytes.empty()) << name;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b < 0x80) continue;
      std::uint16_t code = b;
      if (isSjisLeadByte(b) && i + 1 < bytes.size()) {
        code = static_cast<std::uint16_t>(b << 8 | static_cast<unsigned char>(bytes[++i]));
      }
      const char16_t c = unicodeOfCp932(code);
      EXPECT_NE(c, 0) << name << std::hex << " at " << i << ": " << code;
      EXPECT_EQ(cp932OfUnicode(c), code) << name << std::hex << " at " << i << ": " << code;
    }
  }
}

}  // namespace
}  // namespace kvr7
