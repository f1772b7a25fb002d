// The argument grammar shared by every command: comma-separated fields, and the checks of the
// hexadecimal fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/controller.h"

namespace kvr7 {

// Fills fields from the text after the command letters (which ends with "\n") and returns the
// number of fields found.  Only four are stored; each stored field loses its leading blanks and
// is cut at its first blank.
int splitArguments(std::string_view text, ArgumentFields& fields);

enum class FieldState { Empty, Valid, Invalid };

// A hexadecimal field of 1 to maxDigits digits: Valid with its value, Empty, or Invalid.
FieldState hexField(const std::string& field, std::uint16_t maxDigits, std::uint32_t& value);

inline constexpr std::uint16_t kAddressDigits = 5;
inline constexpr std::uint16_t kOffsetDigits = 8;
inline constexpr std::uint16_t kCodeDigits = 2;

// The first letter of a field, upper-cased (0 for an empty field).
char firstLetter(const std::string& field);

// The text with its ASCII letters upper-cased; the second bytes of double-byte characters are
// left alone.
std::string upperCased(std::string_view text);

}  // namespace kvr7
