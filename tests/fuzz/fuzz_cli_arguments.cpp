// The argument grammar of kvr7c's commands over arbitrary text: splitting into fields, the
// hexadecimal field check and the upper-casing of command text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/arguments.h"
#include "cli/controller.h"
#include "tests/fuzz/fuzz_world.h"

// Takes the digit limit from the first input byte and splits the rest as an argument line, then
// holds each resulting field to the length, blank and hexadecimal rules, with strtoul as the
// independent reference for values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvr7;
  if (size < 1) return 0;
  const std::uint16_t maxDigits = static_cast<std::uint16_t>(data[0] % 10u);
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text.push_back('\n');

  ArgumentFields fields;
  const int count = splitArguments(text, fields);
  FUZZ_REQUIRE(count >= 0);
  // Goes over all slots rather than the first count, so slots left unfilled must keep the same
  // bounds.
  for (std::size_t i = 0; i < ArgumentFields::kSlots; ++i) {
    const std::string& field = fields.slot[i];
    FUZZ_REQUIRE(field.size() <= ArgumentFields::kSlotLength);
    FUZZ_REQUIRE(field.find(' ') == std::string::npos);
    std::uint32_t value = 0;
    const FieldState state = hexField(field, maxDigits, value);
    if (state == FieldState::Empty) FUZZ_REQUIRE(field.empty());
    if (state == FieldState::Valid) {
      FUZZ_REQUIRE(!field.empty() && field.size() <= maxDigits);
      // The limit can be 9 digits: where unsigned long has 64 bits, 123456789 narrows to
      // 0x23456789, so hexField must keep the low 32 bits.
      FUZZ_REQUIRE(value == static_cast<std::uint32_t>(std::strtoul(field.c_str(), nullptr, 16)));
    }
    (void)firstLetter(field);
  }
  const std::string upper = upperCased(text);
  FUZZ_REQUIRE(upper.size() == text.size());
  return 0;
}
