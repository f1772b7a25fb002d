// The argument grammar shared by every command.
#include <gtest/gtest.h>

#include "cli/arguments.h"

namespace kvr7 {
namespace {

struct SplitCase {
  std::string text;
  int count;
  // Must hold four entries, since the test indexes it up to kSlots.
  std::vector<std::string> slots;  // the four slots
};

// GoogleTest finds this by argument-dependent lookup and shows the text, with its line end
// escaped, as the parameter of a case.
void PrintTo(const SplitCase& tc, std::ostream* os) {
  *os << ::testing::PrintToString(tc.text);
}

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, FillsTheSlots) {
  const SplitCase& tc = GetParam();
  ArgumentFields fields;
  // Old text in the last slot shows that slots without a field are emptied: "00,ff,100" expects ""
  // there.
  fields.slot[3] = "left over";
  EXPECT_EQ(splitArguments(tc.text, fields), tc.count) << tc.text;
  for (std::size_t i = 0; i < ArgumentFields::kSlots; ++i) {
    EXPECT_EQ(fields.slot[i], tc.slots[i]) << tc.text << " slot " << i;
  }
}

// The count is that of the fields, not of the filled slots: six letters give 6 with four kept, and
// a comma at the end adds an empty field. A bare line end counts 0, but blanks count 1. A field
// ends at a blank inside it, so " please wait" gives "please".
INSTANTIATE_TEST_SUITE_P(Grammar, SplitTest,
                         ::testing::Values(SplitCase{"\n", 0, {"", "", "", ""}},
                                           SplitCase{"00,ff,100\n", 3, {"00", "ff", "100", ""}},
                                           SplitCase{",1FF\n", 2, {"", "1FF", "", ""}},
                                           SplitCase{" please wait\n", 1, {"please", "", "", ""}},
                                           SplitCase{"  \n", 1, {"", "", "", ""}},
                                           SplitCase{
                                               " 0 , 7FFF ,odd\n", 3, {"0", "7FFF", "odd", ""}},
                                           SplitCase{"a,b,c,d,e,f\n", 6, {"a", "b", "c", "d"}},
                                           SplitCase{"1,2,\n", 3, {"1", "2", "", ""}}));

// The cut field still counts as one, and the field after it lands in its own slot.
TEST(Split, AFieldLongerThanItsSlotIsCountedCutAndMarked) {
  ArgumentFields fields;
  const std::string longName(100, 'N');
  EXPECT_EQ(splitArguments(longName + ",1\n", fields), 2);
  EXPECT_EQ(fields.slot[0], std::string(ArgumentFields::kSlotLength, 'N'));
  EXPECT_TRUE(fields.cut[0]);
  EXPECT_EQ(fields.slot[1], "1");
  EXPECT_FALSE(fields.cut[1]);
}

struct HexCase {
  std::string field;
  std::uint16_t digits;
  FieldState state;
  std::uint32_t value;
};

// The limit is on digits, not on the value: "000100" is Invalid at five digits although 0x100
// would fit. The value is compared for Valid fields alone.
TEST(HexFieldTest, ChecksDigitsAndLength) {
  const HexCase cases[] = {
      {"", 5, FieldState::Empty, 0},
      {"7ffff", 5, FieldState::Valid, 0x7FFFF},
      {"00100", 5, FieldState::Valid, 0x100},
      {"000100", 5, FieldState::Invalid, 0},
      {"XYZ", 5, FieldState::Invalid, 0},
      {"1g", 5, FieldState::Invalid, 0},
      {"FFFFFFFF", 8, FieldState::Valid, 0xFFFFFFFF},
      {"27", 2, FieldState::Valid, 0x27},
      {"127", 2, FieldState::Invalid, 0},
  };
  for (const HexCase& tc : cases) {
    std::uint32_t value = 0;
    EXPECT_EQ(hexField(tc.field, tc.digits, value), tc.state) << tc.field;
    if (tc.state == FieldState::Valid) {
      EXPECT_EQ(value, tc.value) << tc.field;
    }
  }
}

TEST(UpperCasedTest, LeavesTheSecondByteOfDoubleByteCharactersAlone) {
  // 0x83 0x61 is a double-byte character whose second byte is "a".
  EXPECT_EQ(upperCased("data\x83\x61.hex"), "DATA\x83\x61.HEX");
}

}  // namespace
}  // namespace kvr7
