/*
 * Builds two lookup tables at compile time and answers both conversions from them by indexing.
 * Decoding goes from lead byte to a row and from trail byte to a slot in it; the encoding table is
 * made by walking the finished decoding table, so kDecode has to be defined before kEncode. In
 * both, 0 marks an absent entry.
 */
#include "platform/base/cp932_table.h"

#include <array>
#include <cstddef>

#include "platform/base/cp932_table_data.h"

namespace kvr7 {
namespace {

using namespace cp932_data;

constexpr unsigned kLeads = 256;
// Row numbers share a byte with this marker, so they have to stay below 0xFF.
constexpr std::uint8_t kNoRow = 0xFF;

// The rows of the double-byte codes, whole, and which row each lead byte has.
struct DecodeTable {
  std::array<std::uint8_t, kLeads> rowOfLead{};
  std::array<std::array<char16_t, kTrails>, std::size(kRows) + std::size(kLinearRows)> rows{};
};

constexpr DecodeTable buildDecodeTable() {
  DecodeTable t;
  for (std::uint8_t& r : t.rowOfLead) r = kNoRow;
  std::size_t next = 0;
  for (const Row& row : kRows) {
    t.rowOfLead[row.lead] = static_cast<std::uint8_t>(next);
    for (unsigned i = 0; i < kTrails; ++i) t.rows[next][i] = row.characters[i];
    ++next;
  }
  for (const LinearRow& row : kLinearRows) {
    t.rowOfLead[row.lead] = static_cast<std::uint8_t>(next);
    char16_t c = row.first;
    for (unsigned i = 0; i < kTrails; ++i) {
      // Trail 0x7F keeps its 0 and uses up no character: if 0x7E holds c, 0x80 holds c + 1.
      if (kFirstTrail + i != 0x7F) t.rows[next][i] = c++;
    }
    ++next;
  }
  return t;
}

constexpr DecodeTable kDecode = buildDecodeTable();

constexpr bool readOnly(std::uint16_t code) {
  for (const CodeRange& r : kReadOnlyCodes) {
    if (code >= r.first && code <= r.last) return true;
  }
  return false;
}

// Every character of the Basic Multilingual Plane to its code (0: none).  A character with two
// codes gets the first one in code order that is not read-only.
using EncodeTable = std::array<std::uint16_t, 0x10000>;

constexpr EncodeTable buildEncodeTable() {
  EncodeTable t{};
  for (unsigned b = 0; b < 0x80; ++b) t[b] = static_cast<std::uint16_t>(b);
  for (unsigned b = 0x80; b < 0x100; ++b) {
    if (kSingleBytes[b - 0x80] != 0) t[kSingleBytes[b - 0x80]] = static_cast<std::uint16_t>(b);
  }
  for (unsigned lead = 0; lead < kLeads; ++lead) {
    const std::uint8_t row = kDecode.rowOfLead[lead];
    if (row == kNoRow) continue;
    for (unsigned i = 0; i < kTrails; ++i) {
      const char16_t c = kDecode.rows[row][i];
      const auto code = static_cast<std::uint16_t>(lead << 8 | (kFirstTrail + i));
      // Codes are visited in ascending order and a filled slot is kept, so single bytes win over
      // double-byte codes, and lower codes over higher ones.
      if (c != 0 && t[c] == 0 && !readOnly(code)) t[c] = code;
    }
  }
  // Goes last because these entries replace whatever the walk stored; decoding doesn't see them.
  for (const OneWay& w : kOneWay) t[w.character] = w.code;
  return t;
}

constexpr EncodeTable kEncode = buildEncodeTable();

}  // namespace

char16_t unicodeOfCp932(std::uint16_t code) {
  if (code < 0x80) return static_cast<char16_t>(code);
  if (code < 0x100) return kSingleBytes[code - 0x80];
  const std::uint8_t row = kDecode.rowOfLead[code >> 8];
  const unsigned trail = code & 0xFFu;
  // The row test comes before the lookup, as kNoRow is no index into rows. Code 0x8140 splits into
  // lead 0x81 and trail 0x40.
  if (row == kNoRow || trail < kFirstTrail || trail >= kFirstTrail + kTrails) return 0;
  return kDecode.rows[row][trail - kFirstTrail];
}

std::uint16_t cp932OfUnicode(char32_t character) {
  return character < kEncode.size() ? kEncode[character] : 0;
}

}  // namespace kvr7
