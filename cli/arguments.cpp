/*
 * Splits a command's argument text into fixed slots, which commands then check as hexadecimal
 * numbers or letters. The slots belong to the caller and hold only the latest split, so splitting
 * comes first. Case folding touches ASCII letters alone.
 */
#include "cli/arguments.h"

#include "link/hex_fields.h"
#include "link/serial_port.h"
#include "platform/base/text.h"

namespace kvr7 {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

void storeField(std::string_view raw, ArgumentFields& fields, std::size_t index) {
  std::size_t begin = 0;
  while (begin < raw.size() && isBlank(raw[begin])) ++begin;
  std::size_t end = begin;
  while (end < raw.size() && !isBlank(raw[end])) ++end;
  std::string_view word = raw.substr(begin, end - begin);
  fields.cut[index] = word.size() > ArgumentFields::kSlotLength;
  fields.slot[index] = std::string(word.substr(0, ArgumentFields::kSlotLength));
}

}  // namespace

int splitArguments(std::string_view text, ArgumentFields& fields) {
  for (std::size_t i = 0; i < ArgumentFields::kSlots; ++i) {
    fields.slot[i].clear();
    fields.cut[i] = false;
  }
  // Without this, a bare line end would count as one empty field.
  if (!text.empty() && text.front() == '\n') return 0;
  int count = 0;
  std::size_t fieldStart = 0;
  // A field counts only when its comma or line end is reached: "10,,2\n" gives 3, with slot 1
  // empty.
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    if (text[i] != ',' && text[i] != '\n') continue;
    if (static_cast<std::size_t>(count) < ArgumentFields::kSlots) {
      storeField(text.substr(fieldStart, i - fieldStart), fields, static_cast<std::size_t>(count));
    }
    // Counts on past the last slot, so callers can refuse surplus fields.
    ++count;
    fieldStart = i + 1;
  }
  return count;
}

// Leaves value untouched unless Valid, so a caller can preset its default.
FieldState hexField(const std::string& field, std::uint16_t maxDigits, std::uint32_t& value) {
  if (field.empty()) return FieldState::Empty;
  if (isHexField(field.c_str(), maxDigits, kKvr7cProfile) == 0) return FieldState::Invalid;
  value = hexLong(field.c_str(), static_cast<std::uint8_t>(maxDigits));
  return FieldState::Valid;
}

char firstLetter(const std::string& field) {
  if (field.empty()) return 0;
  const char c = field.front();
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperCased(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    // A second byte may equal a lowercase letter's code, so it is skipped.
    if (isSjisLeadByte(b)) {
      ++i;
    } else if (b >= 'a' && b <= 'z') {
      out[i] = static_cast<char>(b - 'a' + 'A');
    }
  }
  return out;
}

}  // namespace kvr7
