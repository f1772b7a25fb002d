/*
 * Looks up rows of the fixed maker and size tables and turns the catalogue text into device
 * records. readCatalogueSections goes through the lines with one flag, inSection: headerMatches
 * switches it on, and device lines met while it is on are cut by splitFields and handed to the
 * caller's function one at a time. The tables do not change once built, so the row references
 * handed out stay good.
 */
#include "link/device_catalogue.h"

#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "link/hex_fields.h"
#include "platform/base/text.h"

namespace kvr7 {
namespace {

constexpr int kLineLimit = 255;  // lines of at most 254 characters

std::array<MakerRow, kMakerRows> makeMakerRows() {
  return {{{sjis(" ＡＭＤ    "), "A"},
           {sjis(" 富士通    "), "F"},
           {sjis(" 日立      "), "H"},
           {sjis(" インテル  "), "I"},
           {sjis(" 三菱      "), "M"},
           {sjis(" ＮＥＣ    "), "N"},
           {sjis(" 沖電気    "), "O"},
           {sjis(" ＴＩ      "), "TI"},
           {sjis(" 東芝      "), "T"},
           {sjis(" 三星      "), "S"}}};
}

// lastAddress is sizeK * 1024 - 1. In the 'W' rows both count words, so 64KW ends at 0xFFFF just
// as 64KB does.
const std::array<SizeRow, kSizeRows> kSizeRowTable = {{{"   4KB", 4, 'B', 0, 0x0FFF},
                                                       {"   8KB", 8, 'B', 0, 0x1FFF},
                                                       {"  16KB", 16, 'B', 0, 0x3FFF},
                                                       {"  32KB", 32, 'B', 0, 0x7FFF},
                                                       {"  64KB", 64, 'B', 0, 0xFFFF},
                                                       {" 128KB", 128, 'B', 0, 0x1FFFF},
                                                       {" 256KB", 256, 'B', 0, 0x3FFFF},
                                                       {" 512KB", 512, 'B', 0, 0x7FFFF},
                                                       {"  64KW", 64, 'W', 1, 0xFFFF},
                                                       {" 128KW", 128, 'W', 1, 0x1FFFF},
                                                       {" 256KW", 256, 'W', 1, 0x3FFFF}}};

// strtok-style fields: runs of delimiters count as one, leading ones are skipped.
std::vector<std::string> splitFields(const char* line, const char* delims) {
  std::vector<std::string> fields;
  const char* p = line;
  while (*p != '\0') {
    p += std::strspn(p, delims);
    // After a trailing comma or line end nothing is left; without this stop an empty last field
    // would be added.
    if (*p == '\0') break;
    const std::size_t length = std::strcspn(p, delims);
    fields.emplace_back(p, length);
    p += length;
  }
  return fields;
}

// The letter may stand anywhere after the colon, and the number ends at the first non-digit:
// ":128KB" matches 128 with 'B'.
bool headerMatches(const char* line, std::uint16_t capacityK, char widthLetter) {
  if (std::strchr(line + 1, widthLetter) == nullptr) return false;
  return decimalField(line + 1) == static_cast<std::int16_t>(capacityK);
}

}  // namespace

const MakerRow& makerRow(std::size_t row) {
  static const std::array<MakerRow, kMakerRows> rows = makeMakerRows();
  return rows[row < kMakerRows ? row : 0];
}

const SizeRow& sizeRow(std::size_t row) {
  return kSizeRowTable[row < kSizeRows ? row : 0];
}

// The width decides between equal capacities: 64 is row 4 with wordDevice 0 and row 8 with any
// other value.
std::size_t sizeRowOf(std::uint16_t sizeK, std::uint8_t wordDevice) {
  for (std::size_t row = 0; row < kSizeRows; ++row) {
    const SizeRow& s = kSizeRowTable[row];
    if (s.sizeK == sizeK && s.wordDevice == (wordDevice != 0 ? 1 : 0)) return row;
  }
  return 0;
}

// The closing NUL is compared too, so "T" does not match "TI"; a field "TIX" does match "TI",
// because the third character is not looked at.
bool sameMaker(const std::string& field, const char* code) {
  for (std::size_t i = 0; i < 2; ++i) {
    const char a = i < field.size() ? field[i] : '\0';
    const char b = code[i];
    if (std::toupper(static_cast<unsigned char>(a)) != std::toupper(static_cast<unsigned char>(b)))
      return false;
    if (b == '\0') return true;
  }
  return true;
}

void readCatalogueSections(DosFile& file, std::uint16_t capacityK, char widthLetter,
                           const std::function<void(const CatalogueLine&)>& take) {
  char line[kLineLimit];
  bool inSection = false;
  while (file.getLine(line, kLineLimit)) {
    if (line[0] == '\0') return;
    if (!inSection) {
      inSection = line[0] == ':' && headerMatches(line, capacityK, widthLetter);
      continue;
    }
    // Within an open section even a header for the same size ends the reading; only a "#" before
    // it lets the search go on.
    if (line[0] == ':') return;
    if (line[0] == '#') {
      inSection = false;
      continue;
    }
    const std::vector<std::string> fields = splitFields(line, ",\r\n");
    if (fields.empty()) continue;
    CatalogueLine device;
    device.maker = fields[0];
    // Missing fields become empty texts and a missing number gives code 0. An empty field is not
    // kept: "T,,EP,1A" gives name "EP", type "1A" and code 0.
    device.name = fields.size() > 1 ? fields[1] : "";
    device.type = fields.size() > 2 ? fields[2] : "";
    device.code = hexByte(fields.size() > 3 ? fields[3].c_str() : "", 2);
    take(device);
  }
}

}  // namespace kvr7
