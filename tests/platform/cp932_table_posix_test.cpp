// The code page 932 table is glibc's CP932 converter, code for code: the Linux programs write
// the bytes they wrote when they converted through iconv.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/base/cp932_table.h"

namespace kvr7 {
namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of in into out; false when the converter refuses any of it.
  bool convert(const std::string& in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const bool done = iconv(cd_, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1);
    out.assign(buffer, static_cast<std::size_t>(dst - buffer));
    return done && srcLeft == 0;
  }

 private:
  iconv_t cd_;
};

std::string utf32(char32_t c) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &c, 4);
  return s;
}

TEST(Cp932Table, ReadsEveryCodeAsGlibcDoes) {
  Iconv toUtf32("UTF-32LE", "CP932");
  ASSERT_TRUE(toUtf32.ok());
  std::string out;
  for (unsigned code = 0; code <= 0xFFFF; ++code) {
    if (code > 0xFF && code < 0x8000) continue;  // a lead byte below 0x80 is one character
    std::string in;
    if (code > 0xFF) in.push_back(static_cast<char>(code >> 8));
    in.push_back(static_cast<char>(code & 0xFF));
    char32_t glibc = 0;
    if (toUtf32.convert(in, out) && out.size() == 4) std::memcpy(&glibc, out.data(), 4);
    EXPECT_EQ(unicodeOfCp932(static_cast<std::uint16_t>(code)), glibc) << std::hex << code;
  }
}

TEST(Cp932Table, WritesEveryCharacterAsGlibcDoes) {
  Iconv fromUtf32("CP932", "UTF-32LE");
  ASSERT_TRUE(fromUtf32.ok());
  std::string out;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c >= 0xE0000 && c <= 0xE007F) continue;  // language tags: glibc drops them, as sjis() does
    std::uint16_t glibc = 0;
    if (fromUtf32.convert(utf32(c), out) && !out.empty()) {
      for (const char b : out)
        glibc = static_cast<std::uint16_t>(glibc << 8 | static_cast<unsigned char>(b));
    }
    EXPECT_EQ(cp932OfUnicode(c), glibc) << std::hex << "U+" << unsigned{c};
  }
}

}  // namespace
}  // namespace kvr7
