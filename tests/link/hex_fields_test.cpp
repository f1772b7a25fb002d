// Hexadecimal text fields.
#include "link/hex_fields.h"

#include <gtest/gtest.h>

#include "link/serial_port.h"

namespace kvr7 {
namespace {

// Checks the functions that turn text from the link into numbers and one byte back into text.
// Tables of cases run through hexByte, hexWord, hexLong, isHexField and decimalField, each pairing
// a text with its expected result, and n or maxDigits bounds how much of the text may count.
// byteToHex goes the other way. The tests share this case type but no state, so their order does
// not matter.
struct HexCase {
  const char* text;
  std::uint8_t n;
  std::uint32_t value;
};

TEST(LinkHexFields, ByteAndWordSkipNonDigitsAndKeepTheirWidth) {
  // Only the low eight bits stay, so "12AB" gives 0xAB; in "G1" the G is passed over and adds no
  // digit.
  for (const HexCase c :
       {HexCase{"3A", 2, 0x3A}, HexCase{"3", 2, 3}, HexCase{"G1", 2, 1}, HexCase{"12AB", 4, 0xAB},
        HexCase{"ff", 2, 0xFF}, HexCase{":5", 2, 5}, HexCase{"", 2, 0}}) {
    EXPECT_EQ(hexByte(c.text, c.n), c.value) << c.text;
  }
  for (const HexCase c :
       {HexCase{"FFFF", 4, 0xFFFF}, HexCase{"0A55", 4, 0x0A55}, HexCase{"12345", 5, 0x2345},
        HexCase{"7f3a", 4, 0x7F3A}, HexCase{"1-2", 4, 0x12}}) {
    EXPECT_EQ(hexWord(c.text, c.n), c.value) << c.text;
  }
}

TEST(LinkHexFields, ByteAndWordStopAtTheEndOfTheField) {
  // A short answer over the left-over digits of a longer one: only the field itself counts.
  char buffer[8] = {'5', '\0', '3', 'A', '\0', 0, 0, 0};
  // The NUL ends the field before n does; reading on over it would join the old digits and give
  // 0x53A.
  EXPECT_EQ(hexWord(buffer, 4), 0x5);
  EXPECT_EQ(hexByte(buffer, 2), 0x5);
}

TEST(LinkHexFields, LongIsTheValueOfTheFirstNCharacters) {
  // Unlike hexByte and hexWord, a character that is no digit keeps its place as a zero: "1G2"
  // gives 0x102, not 0x12.
  for (const HexCase c :
       {HexCase{"80000", 5, 0x80000}, HexCase{"00000000", 8, 0}, HexCase{"0007F", 5, 0x7F},
        HexCase{"000000", 5, 0}, HexCase{"1234567", 5, 0x12345}, HexCase{"7F", 5, 0x7F},
        HexCase{"1G2", 3, 0x102}, HexCase{"0A", 1, 0}, HexCase{"fffff", 5, 0xFFFFF},
        HexCase{"FFFFFFFF", 8, 0xFFFFFFFF}, HexCase{"", 5, 0}}) {
    EXPECT_EQ(hexLong(c.text, c.n), c.value) << c.text << " n=" << int(c.n);
  }
}

TEST(LinkHexFields, ByteToHexGivesTwoUpperCaseDigits) {
  EXPECT_STREQ(byteToHex(0x0A).c_str(), "0A");
  EXPECT_STREQ(byteToHex(0x00).c_str(), "00");
  EXPECT_STREQ(byteToHex(0xFE).c_str(), "FE");
  // Each call has its own text.
  const ByteHex a = byteToHex(0x12);
  // The second text is made before the first is read, so a buffer shared between calls would show
  // "34" twice.
  const ByteHex b = byteToHex(0x34);
  EXPECT_STREQ(a.c_str(), "12");
  EXPECT_STREQ(b.c_str(), "34");
}

TEST(LinkHexFields, IsHexFieldByProgram) {
  struct Case {
    const char* text;
    std::uint16_t maxDigits;
    int kvr7, kvr7c;
  };
  // Leading spaces do not count toward maxDigits, but leading zeros do, so "00000F" is refused at
  // five. An empty or blank field passes under the kvr7c profile only.
  for (const Case c : {Case{"  7fff", 5, 1, 1}, Case{"7FFFF ", 5, 0, 0}, Case{"123456", 5, 0, 0},
                       Case{"12345", 5, 1, 1}, Case{"", 5, 0, 1}, Case{"   ", 5, 0, 1},
                       Case{"12G", 5, 0, 0}, Case{"-1", 5, 0, 0}, Case{"00000F", 5, 0, 0}}) {
    EXPECT_EQ(isHexField(c.text, c.maxDigits, kKvr7Profile), c.kvr7) << '"' << c.text << '"';
    EXPECT_EQ(isHexField(c.text, c.maxDigits, kKvr7cProfile), c.kvr7c) << '"' << c.text << '"';
  }
}

TEST(LinkHexFields, DecimalFieldReadsLikeA16BitAtoi) {
  struct Case {
    const char* text;
    std::int16_t value;
  };
  // The value wraps at 16 bits: 65538 is 65536 + 2 and gives 2.
  for (const Case c : {Case{"2", 2}, Case{"  -2", -2}, Case{"+1", 1}, Case{"12x", 12},
                       Case{"x1", 0}, Case{"", 0}, Case{"65538", 2}, Case{"-", 0}}) {
    EXPECT_EQ(decimalField(c.text), c.value) << c.text;
  }
}

}  // namespace
}  // namespace kvr7
