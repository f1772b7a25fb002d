// The hexadecimal field conversions and the answer tokenizer over arbitrary bytes.
//
// Input: one byte of digit count, one byte choosing the delimiter sets, then the text.  Beside
// memory safety the target checks the promises callers rely on: hexByte is the low byte of
// hexWord, a field isHexField accepts converts without loss, and the tokenizer hands out only
// non-empty fields inside the answer that hold none of their delimiters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/exchange.h"
#include "link/hex_fields.h"
#include "link/serial_port.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace kvr7;

void checkConversions(const std::vector<char>& text, std::uint8_t n) {
  // hexByte and hexWord may look at all n characters: give them exactly n, without a NUL.
  std::vector<char> exact(text.begin(), text.end());
  exact.resize(n, '\0');
  const std::uint8_t b = hexByte(exact.data(), n);
  const std::uint16_t w = hexWord(exact.data(), n);
  FUZZ_REQUIRE(b == static_cast<std::uint8_t>(w & 0xFFu));

  std::vector<char> terminated(text.begin(), text.end());
  terminated.push_back('\0');
  const std::uint32_t l = hexLong(terminated.data(), n);
  (void)decimalField(terminated.data());

  const int kvr7Valid = isHexField(terminated.data(), n, kKvr7Profile);
  const int kvr7cValid = isHexField(terminated.data(), n, kKvr7cProfile);
  FUZZ_REQUIRE(kvr7Valid == 0 || kvr7Valid == 1);
  FUZZ_REQUIRE(kvr7cValid == 0 || kvr7cValid == 1);
  FUZZ_REQUIRE(kvr7Valid <= kvr7cValid);
  if (kvr7Valid == 1 && n <= 8) {
    // A valid field of up to eight digits: hexLong over its digits gives their value.
    const char* digits = terminated.data();
    while (*digits == ' ') ++digits;
    const std::size_t count = std::strlen(digits);
    FUZZ_REQUIRE(hexLong(digits, static_cast<std::uint8_t>(count)) ==
                 static_cast<std::uint32_t>(std::strtoul(digits, nullptr, 16)));
  }
  (void)l;
  const ByteHex hex = byteToHex(b);
  FUZZ_REQUIRE(hexByte(hex.c_str(), 2) == b);
}

void checkTokenizer(const std::vector<char>& text, std::uint8_t choice) {
  static const char* const kDelimiterSets[] = {":\n", ",\n", ",", "\n", "", ":", ", \n"};
  constexpr std::size_t kSets = sizeof kDelimiterSets / sizeof kDelimiterSets[0];
  std::vector<char> answer(text.begin(), text.end());
  answer.push_back('\0');
  char* const begin = answer.data();
  char* const end = begin + answer.size();
  AnswerFields fields(begin);
  for (int i = 0; i < 64; ++i) {
    const char* delims = kDelimiterSets[(choice + i) % kSets];
    char* field = fields.next(delims);
    if (field == nullptr) break;
    FUZZ_REQUIRE(field >= begin && field < end);
    const std::size_t length = std::strlen(field);
    FUZZ_REQUIRE(length > 0 && field + length < end);
    for (std::size_t k = 0; k < length; ++k) FUZZ_REQUIRE(std::strchr(delims, field[k]) == nullptr);
  }
  std::vector<char> again(text.begin(), text.end());
  again.push_back('\0');
  (void)answerStatus(again.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t n = data[0];
  const std::uint8_t choice = data[1];
  const std::vector<char> text(reinterpret_cast<const char*>(data + 2),
                               reinterpret_cast<const char*>(data + size));
  checkConversions(text, n);
  checkTokenizer(text, choice);
  return 0;
}
