// Record and binary files at the edges of the address space, through the whole chain: the PC's
// transfer on one side, the simulated programmer's decoder and encoder on the other.  Every load
// is checked against the whole buffer RAM (bytes the file does not cover keep what they held),
// and every saved file is decoded here, by the test's own reading of the record formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "image/block_transfer.h"
#include "link/command_set.h"
#include "transfer_fixture.h"

namespace kvr7 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The last buffer address is therefore 0x7FFFF. Loops below index the RAM up to this size without
// a check, so the simulated RAM has to hold at least this many bytes.
constexpr std::uint32_t kBufferBytes = 0x80000;

// ---- Writing input files -------------------------------------------------------------------

std::string hexText(std::uint64_t value, int digits, bool lower) {
  // Sixteen hex digits of a 64-bit value and the terminator fit in 24 characters. The digits
  // argument is a minimum width: a value too wide for it is not cut, it makes the field longer, so
  // callers pass values that fit.
  char field[24];
  std::snprintf(field, sizeof field, lower ? "%0*llx" : "%0*llX", digits,
                static_cast<unsigned long long>(value));
  return field;
}

// count bytes first, first + 1, ...
Bytes run(std::size_t count, std::uint8_t first) {
  // Values wrap modulo 256, so run(255, 0x01) gives 01 to FF and run(252, 0x03) gives 03 to FE
  // without a repeat.
  Bytes out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

// High byte first, the order in which type 02 and type 04 records carry their 16-bit value.
Bytes word(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

// An Intel HEX record; sumError is added to the right checksum.
std::string ihex(std::uint8_t type, std::uint16_t address, const Bytes& data, bool lower = false,
                 int sumError = 0) {
  // The checksum covers the count, both address bytes, the type and the data, each added as a
  // byte. Adding the address as one number would carry its high byte out of the low eight bits.
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFFu) + type;
  std::string line =
      ":" + hexText(data.size(), 2, lower) + hexText(address, 4, lower) + hexText(type, 2, lower);
  for (const auto b : data) {
    line += hexText(b, 2, lower);
    sum += b;
  }
  // Two's complement of the low byte of the sum. An end record sums to 1, so its checksum is 0x100
  // - 1 = FF. The outer mask turns 0x100 into 00 when the sum is a multiple of 256, and it also
  // lets a sumError of 0xFF act as minus one.
  return line +
         hexText((0x100u - (sum & 0xFFu) + static_cast<unsigned>(sumError)) & 0xFFu, 2, lower);
}

// Hex digits in the address field by record type: six for S2, S6 and S8, eight for S3 and S7, four
// otherwise. S5 and S6 carry a record count in this field. Both srec and decodeSFile depend on
// this table, so an error here could hide from a round trip between the two.
int sAddressDigits(int type) {
  return type == 2 || type == 6 || type == 8 ? 6 : (type == 3 || type == 7 ? 8 : 4);
}

// A Motorola S record; sumError is added to the right checksum.
std::string srec(int type, std::uint32_t address, const Bytes& data, bool lower = false,
                 int sumError = 0) {
  const int digits = sAddressDigits(type);
  // The count byte covers address, data and checksum, but not itself. An S1 record with 16 data
  // bytes has 16 + 2 + 1 = 19, written 13; 252 data bytes give 255, the most an S1 record can
  // hold.
  const unsigned count = static_cast<unsigned>(data.size()) + static_cast<unsigned>(digits / 2) + 1;
  unsigned sum = count;
  // The address bytes are added one at a time from the low end; their order does not matter to the
  // sum.
  for (int i = 0; i < digits / 2; ++i) sum += (address >> (8 * i)) & 0xFFu;
  std::string line =
      "S" + std::to_string(type) + hexText(count, 2, lower) + hexText(address, digits, lower);
  for (const auto b : data) {
    line += hexText(b, 2, lower);
    sum += b;
  }
  // One's complement, not two's as in Intel HEX. An empty S9 record has count 3 and address 0, so
  // the sum is 3 and the checksum FC.
  return line + hexText((~sum + static_cast<unsigned>(sumError)) & 0xFFu, 2, lower);
}

// Equal to ihex(1, 0, {}). decodeHexFile compares the whole line with it, so a saved end record
// has to match to the character.
const std::string kHexEnd = ":00000001FF";

// The last line gets its line end too; a caller that wants it unended has to cut it off again.
std::string joinLines(const std::vector<std::string>& lines, const std::string& lineEnd) {
  std::string text;
  for (const auto& l : lines) text += l + lineEnd;
  return text;
}

// ---- The buffer RAM --------------------------------------------------------------------------

// What the buffer holds before a load: no two neighbouring bytes alike, nothing like 0xFF.
std::uint8_t oldByte(std::uint32_t address) {
  // Address 0 gives 5A, address 1 gives 5B and address 0x100 gives 59. Multiplying by the odd
  // number 3 gives each of the 256 pages in a 64 KB block its own value to mix in, so data stored
  // a few pages off does not look right by chance.
  return static_cast<std::uint8_t>(0x5A ^ (address & 0xFF) ^ ((address >> 8) * 3));
}

// Writes in place and does not resize, so the vector must already hold kBufferBytes elements.
void presetBuffer(std::vector<std::uint8_t>& ram) {
  for (std::uint32_t a = 0; a < kBufferBytes; ++a) ram[a] = oldByte(a);
}

// A run of bytes expected at a buffer address. It must end inside the buffer RAM, because
// bufferMismatch copies it without a range check.
struct Placed {
  std::uint32_t at;
  Bytes bytes;
};

// Compares the whole buffer RAM with the preset pattern overlaid by the placed bytes; addresses
// from skipFrom (skipCount of them) are not looked at.  Empty when they agree.
std::string bufferMismatch(const std::vector<std::uint8_t>& ram, const std::vector<Placed>& placed,
                           std::uint32_t skipFrom = 0, std::uint32_t skipCount = 0) {
  std::vector<std::uint8_t> want(kBufferBytes);
  for (std::uint32_t a = 0; a < kBufferBytes; ++a) want[a] = oldByte(a);
  // Placed runs are laid over the pattern in list order, so where two overlap the later one
  // counts.
  for (const auto& p : placed) std::copy(p.bytes.begin(), p.bytes.end(), want.begin() + p.at);
  for (std::uint32_t a = 0; a < kBufferBytes; ++a) {
    // Comparing the distance from skipFrom avoids forming an end address. With 0x7FFF8 and 8 the
    // addresses 0x7FFF8 to 0x7FFFF are passed over; with a count of 0 nothing is.
    if (a >= skipFrom && a - skipFrom < skipCount) continue;
    if (ram[a] != want[a]) {
      char text[80];
      // The first difference ends the comparison, so a load that went to the wrong place gives one
      // short message instead of thousands.
      std::snprintf(text, sizeof text, "buffer %05X holds %02X, expected %02X", a, ram[a], want[a]);
      return text;
    }
  }
  return {};
}

// ---- Reading saved files, independently of the programmer's encoder -------------------------

struct DecodedFile {
  std::string error;                            // empty when the file is well formed
  // The 64-bit key keeps a base plus a record address from wrapping at 32 bits, and having one
  // entry per address is what lets the decoders notice a byte given twice.
  std::map<std::uint64_t, std::uint8_t> bytes;  // file address -> byte
  int extendedRecords = 0;                      // Intel HEX type 04 records
  int dataType = 0;                             // S records: 1, 2 or 3
};

// The file's lines; false when a line does not end in CR LF (text files are written that way).
bool diskLines(const std::string& text, std::vector<std::string>& lines) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    // The lf == at test comes before text[lf - 1] and so also keeps that index in range for a file
    // starting with a line feed. A line of CR LF alone passes here as an empty string and is
    // refused by the record decoders.
    if (lf == std::string::npos || lf == at || text[lf - 1] != '\r') return false;
    // Stops one short of the line feed, which leaves out the CR as well.
    lines.push_back(text.substr(at, lf - 1 - at));
    at = lf + 1;
  }
  return true;
}

// Upper-case hex digit pairs only: the programmer writes no other.
std::optional<Bytes> pairs(const std::string& digits) {
  // Refusing an odd number of digits first is what allows the inner loop to read two characters
  // per step without running off the end.
  if (digits.size() % 2 != 0) return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    unsigned v = 0;
    for (std::size_t k = i; k < i + 2; ++k) {
      const char c = digits[k];
      if (c >= '0' && c <= '9') {
        v = v * 16 + static_cast<unsigned>(c - '0');
      } else if (c >= 'A' && c <= 'F') {
        v = v * 16 + static_cast<unsigned>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

DecodedFile decodeHexFile(const std::string& text) {
  DecodedFile d;
  std::vector<std::string> lines;
  // Error returns build a fresh DecodedFile, so bytes decoded before the fault are not handed on
  // and error is the field to look at first.
  if (!diskLines(text, lines)) return {"a line does not end in CR LF", {}, 0, 0};
  std::uint64_t base = 0;
  bool ended = false;
  for (const auto& line : lines) {
    // The size and colon are tested before substr and pairs run; a line that fails either test
    // becomes nullopt and is reported as not a record below.
    const auto bytes = line.size() > 1 && line[0] == ':' ? pairs(line.substr(1)) : std::nullopt;
    if (ended) return {"a line after the end record: " + line, {}, 0, 0};
    // Five bytes surround the data: count, two address bytes, type and checksum. A 16-byte data
    // record must therefore decode to 21 bytes. Testing for nullopt first guards the dereferences
    // that follow.
    if (!bytes || bytes->size() < 5 || bytes->size() != (*bytes)[0] + 5u) {
      return {"not a record: " + line, {}, 0, 0};
    }
    unsigned sum = 0;
    for (const auto b : *bytes) sum += b;
    // The checksum byte is included in the sum, so a correct record adds up to 0 modulo 256.
    if ((sum & 0xFF) != 0) return {"checksum: " + line, {}, 0, 0};
    const std::size_t n = (*bytes)[0];
    const unsigned address = (unsigned{(*bytes)[1]} << 8) | (*bytes)[2];
    switch ((*bytes)[3]) {
      case 0:
        if (n == 0 || n > 16)
          return {"data record of " + std::to_string(n) + ": " + line, {}, 0, 0};
        // A record may end exactly on the boundary: 0xFFF0 + 16 = 0x10000 passes, while 0xFFF8
        // with 16 bytes has to be split by the save.
        if (address + n > 0x10000) return {"record crosses 64 KB: " + line, {}, 0, 0};
        for (std::size_t i = 0; i < n; ++i) {
          // emplace leaves an existing entry alone and reports false, which catches overlapping
          // records even when both hold the same value.
          if (!d.bytes.emplace(base + address + i, (*bytes)[4 + i]).second) {
            return {"address given twice: " + line, {}, 0, 0};
          }
        }
        break;
      case 1:
        if (line != kHexEnd) return {"bad end record: " + line, {}, 0, 0};
        ended = true;
        break;
      case 4: {
        if (n != 2 || address != 0) return {"bad extended address: " + line, {}, 0, 0};
        // The two data bytes are the upper 16 address bits: 00 07 gives the base 0x70000.
        const auto next = static_cast<std::uint64_t>(((*bytes)[4] << 8) | (*bytes)[5]) << 16;
        // The base starts at 0, so a type 04 record naming 0 before any other is refused as well.
        // This keeps the count of extended records equal to the number of real base changes.
        if (next == base) return {"extended address that changes nothing: " + line, {}, 0, 0};
        base = next;
        ++d.extendedRecords;
        break;
      }
      default:
        return {"record type a save does not write: " + line, {}, 0, 0};
    }
  }
  // An empty file has no bad lines and gets as far as this check, which refuses it.
  if (!ended) return {"no end record", {}, 0, 0};
  return d;
}

DecodedFile decodeSFile(const std::string& text) {
  DecodedFile d;
  std::vector<std::string> lines;
  if (!diskLines(text, lines)) return {"a line does not end in CR LF", {}, 0, 0};
  bool ended = false;
  // The index is needed because the first line is held to a different rule from the rest.
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    if (ended) return {"a line after the end record: " + line, {}, 0, 0};
    // Four characters guarantee at least one digit pair after the type, so once pairs succeeds
    // there is a count byte to read.
    if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '9') {
      return {"not a record: " + line, {}, 0, 0};
    }
    const int type = line[1] - '0';
    const auto bytes = pairs(line.substr(2));
    const std::size_t addressBytes = static_cast<std::size_t>(sAddressDigits(type) / 2);
    // The count byte does not count itself, hence the + 1 on the size. It must cover at least the
    // address and the checksum, otherwise the subtraction that gives n below would wrap.
    if (!bytes || bytes->size() != (*bytes)[0] + 1u || (*bytes)[0] < addressBytes + 1) {
      return {"bad count: " + line, {}, 0, 0};
    }
    unsigned sum = 0;
    // Stops before the last byte: the checksum is compared with the complement of the sum and not
    // added to it.
    for (std::size_t i = 0; i + 1 < bytes->size(); ++i) sum += (*bytes)[i];
    if ((~sum & 0xFF) != bytes->back()) return {"checksum: " + line, {}, 0, 0};
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < addressBytes; ++i) address = (address << 8) | (*bytes)[1 + i];
    // Takes off the count byte, the checksum and the address. An S1 record of 20 bytes has 20 - 2
    // - 2 = 16 data bytes.
    const std::size_t n = bytes->size() - 2 - addressBytes;
    // The header's text is not compared with anything. A second S0 further down falls through to
    // the refusal of unexpected types.
    if (k == 0) {
      if (type != 0) return {"no S0 header first: " + line, {}, 0, 0};
      continue;
    }
    if (type >= 1 && type <= 3) {
      // A save has to choose one address width for the whole file, so the first data record fixes
      // the type for those after it.
      if (d.dataType != 0 && d.dataType != type) return {"data types mixed: " + line, {}, 0, 0};
      if (n == 0 || n > 16) return {"data record of " + std::to_string(n) + ": " + line, {}, 0, 0};
      d.dataType = type;
      for (std::size_t i = 0; i < n; ++i) {
        if (!d.bytes.emplace(address + i, (*bytes)[1 + addressBytes + i]).second) {
          return {"address given twice: " + line, {}, 0, 0};
        }
      }
    } else if (type >= 7) {
      // S1 pairs with S9, S2 with S8 and S3 with S7. Without any data record dataType is 0 and the
      // wanted type would be 10, so a file holding no data is refused here too.
      if (type != 10 - d.dataType) return {"end record does not match the data: " + line, {}, 0, 0};
      ended = true;
    } else {
      return {"record type a save does not write: " + line, {}, 0, 0};
    }
  }
  if (!ended) return {"no end record", {}, 0, 0};
  return d;
}

std::string describe(const char* name, Program program, SimTiming timing) {
  return std::string(name) + (program == Program::Kvr7 ? " [kvr7" : " [kvr7c") +
         (timing == SimTiming::Instant ? ", instant]" : ", realistic]");
}

SimOptions simulator(SimTiming timing) {
  SimOptions options;
  options.timing = timing;
  return options;
}

// The parameter is the PC program under test; the instantiation at the end runs each test once for
// either program.
class ImageEdgeCases : public ::testing::TestWithParam<Program> {
 protected:
  Program program() const { return GetParam(); }
};

// ---- Record loads ----------------------------------------------------------------------------

struct RecordLoad {
  const char* name;
  ImageKind kind;
  std::vector<std::string> lines;
  // Subtracted from the file address to give the buffer address. In the lower-case hex case
  // 0xA0000 + 0xBCDE - 0x80000 = 0x2BCDE.
  std::uint32_t offset;
  ResultCode result;
  // Buffer addresses, with the offset already taken off. For a load that fails, this lists what
  // was stored before it stopped; those bytes are expected to stay.
  std::vector<Placed> stored;
  // The part inside the buffer of a record the programmer refused is not looked at.
  std::uint32_t skipFrom = 0, skipCount = 0;
};

// Each case gives the lines of a file and the state it must leave in the buffer RAM. Names appear
// in the failure trace, so keep them distinct.
std::vector<RecordLoad> recordLoads() {
  const auto H = ImageKind::IntelHex;
  const auto S = ImageKind::MotorolaS;
  const Bytes b16 = run(16, 0x10);
  const Bytes b32 = run(32, 0x80);
  // 255 is the largest data count an Intel HEX count byte can express.
  const Bytes b255 = run(255, 0x01);
  const Bytes b252 = run(252, 0x03);
  const auto concat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The two halves are for the segment that wraps. With segment 0x1000 the base is 0x10000, so a
  // record at 0xFFF8 puts its first eight bytes at 0x1FFF8 and the other eight back at 0x10000,
  // not at 0x20000.
  const Bytes tail8(b16.begin() + 8, b16.end());
  const Bytes head8(b16.begin(), b16.begin() + 8);
  // In the cases running past the last address, a 16-byte record at 0x7FFF8 has eight bytes inside
  // the buffer and eight beyond. The skip range covers the inner eight, so either treatment of
  // them passes, while valid records placed after the refused one must leave no trace.
  return {
      {"hex: record crossing 64 KB before any extended address runs on",
       H,
       {ihex(0, 0xFFF8, b16), kHexEnd},
       0,
       result::kOk,
       {{0xFFF8, b16}}},
      {"hex: linear record crossing 64 KB runs on",
       H,
       {ihex(4, 0, word(1)), ihex(0, 0xFFF8, b16), kHexEnd},
       0,
       result::kOk,
       {{0x1FFF8, b16}}},
      {"hex: segment record crossing 64 KB wraps inside its segment",
       H,
       {ihex(2, 0, word(0x1000)), ihex(0, 0xFFF8, b16), kHexEnd},
       0,
       result::kOk,
       {{0x1FFF8, head8}, {0x10000, tail8}}},
      {"hex: type 04 exactly at the 64 KB boundary",
       H,
       {ihex(0, 0xFFF0, b16), ihex(4, 0, word(1)), ihex(0, 0x0000, b32), kHexEnd},
       0,
       result::kOk,
       {{0xFFF0, concat(b16, b32)}}},
      {"hex: type 02 exactly at the 64 KB boundary",
       H,
       {ihex(0, 0xFFF0, b16), ihex(2, 0, word(0x1000)), ihex(0, 0x0000, b32), kHexEnd},
       0,
       result::kOk,
       {{0xFFF0, concat(b16, b32)}}},
      {"hex: segment base not on 64 KB",
       H,
       {ihex(2, 0, word(0x1234)), ihex(0, 0x0010, b16), kHexEnd},
       0,
       result::kOk,
       {{0x12350, b16}}},
      {"hex: last record ends at the last buffer address",
       H,
       {ihex(4, 0, word(7)), ihex(0, 0xFFF0, b16), kHexEnd},
       0,
       result::kOk,
       {{0x7FFF0, b16}}},
      {"hex: record running past the last buffer address",
       H,
       {ihex(0, 0x0100, b16), ihex(4, 0, word(7)), ihex(0, 0xFFF8, b16), ihex(4, 0, word(0)),
        ihex(0, 0x0200, b16), kHexEnd},
       0,
       result::kOutsideBuffer,
       {{0x0100, b16}},
       0x7FFF8,
       8},
      {"hex: segment past the buffer RAM",
       H,
       {ihex(0, 0x0100, b16), ihex(2, 0, word(0x8000)), ihex(0, 0, b16), kHexEnd},
       0,
       result::kOutsideBuffer,
       {{0x0100, b16}}},
      {"hex: records of 32 and 255 data bytes",
       H,
       {ihex(0, 0x1234, b32), ihex(0, 0x4000, b255), kHexEnd},
       0,
       result::kOk,
       {{0x1234, b32}, {0x4000, b255}}},
      {"hex: lower-case digits",
       H,
       {ihex(4, 0, word(0x000A), true), ihex(0, 0xBCDE, b32, true), ":00000001ff"},
       0x80000,
       result::kOk,
       {{0x2BCDE, b32}}},
      {"hex: holes keep the old bytes",
       H,
       {ihex(0, 0x0010, b16), ihex(0, 0x0100, b16), ihex(4, 0, word(3)), ihex(0, 0x8000, b16),
        kHexEnd},
       0,
       result::kOk,
       {{0x0010, b16}, {0x0100, b16}, {0x38000, b16}}},
      {"hex: what follows the end record is not loaded",
       H,
       {ihex(0, 0x0500, b16), kHexEnd, "", "NOT A RECORD", ihex(0, 0x0600, b16)},
       0,
       result::kOk,
       {{0x0500, b16}}},
      {"hex: start address records 03 and 05 are ignored",
       H,
       {ihex(3, 0, run(4, 0x12)), ihex(0, 0x0040, b16), ihex(5, 0, run(4, 0x34)), kHexEnd},
       0,
       result::kOk,
       {{0x0040, b16}}},
      {"hex: checksum error in the middle stops the load",
       H,
       {ihex(0, 0x0000, b16), ihex(0, 0x0010, b16), ihex(0, 0x0020, b16, false, 1),
        ihex(0, 0x0030, b16), ihex(0, 0x0040, b16), kHexEnd},
       0,
       result::kChecksumError,
       {{0x0000, b16}, {0x0010, b16}}},
      {"hex: checksum error in the end record",
       H,
       {ihex(0, 0x0000, b16), ihex(1, 0, {}, false, 1)},
       0,
       result::kChecksumError,
       {{0x0000, b16}}},
      {"hex: checksum error in the last data record",
       H,
       {ihex(0, 0x0000, b16), ihex(0, 0x0010, b16, false, 0xFF), kHexEnd},
       0,
       result::kChecksumError,
       {{0x0000, b16}}},
      {"hex: offset takes file addresses down to the buffer",
       H,
       {ihex(4, 0, word(0x0010)), ihex(0, 0x0008, b16), kHexEnd},
       0x100000,
       result::kOk,
       {{0x0008, b16}}},
      {"hex: offset with a segment base",
       H,
       {ihex(2, 0, word(0x0100)), ihex(0, 0x0020, b16), kHexEnd},
       0x1000,
       result::kOk,
       {{0x0020, b16}}},
      {"hex: file address below the offset",
       H,
       {ihex(0, 0x1000, b16), ihex(0, 0x0FF0, b16), kHexEnd},
       0x1000,
       result::kOutsideBuffer,
       {{0x0000, b16}}},
      {"S: header, S1 data, S9 end",
       S,
       {srec(0, 0, {'I', 'M', 'A', 'G', 'E'}), srec(1, 0x0100, b16), srec(1, 0xFFF0, b16),
        srec(9, 0, {})},
       0,
       result::kOk,
       {{0x0100, b16}, {0xFFF0, b16}}},
      {"S: S5 and S6 counts are checked and ignored",
       S,
       {srec(0, 0, {}), srec(1, 0x0200, b16), srec(5, 1, {}), srec(6, 1, {}), srec(9, 0, {})},
       0,
       result::kOk,
       {{0x0200, b16}}},
      {"S: S2 record crossing 64 KB, S8 end",
       S,
       {srec(0, 0, {}), srec(2, 0xFFF8, b16), srec(2, 0x10008, b32), srec(8, 0, {})},
       0,
       result::kOk,
       {{0xFFF8, concat(b16, b32)}}},
      {"S: S3 up to the last buffer address, S7 end",
       S,
       {srec(0, 0, {}), srec(3, 0x7FFE0, b32), srec(7, 0, {})},
       0,
       result::kOk,
       {{0x7FFE0, b32}}},
      {"S: record running past the last buffer address",
       S,
       {srec(2, 0x0300, b16), srec(2, 0x7FFF8, b16), srec(2, 0x0400, b16), srec(8, 0, {})},
       0,
       result::kOutsideBuffer,
       {{0x0300, b16}},
       0x7FFF8,
       8},
      {"S: records of 32 and 252 data bytes",
       S,
       {srec(1, 0x1000, b32), srec(1, 0x2000, b252), srec(9, 0, {})},
       0,
       result::kOk,
       {{0x1000, b32}, {0x2000, b252}}},
      {"S: lower-case digits",
       S,
       {srec(0, 0, {}, true), srec(2, 0x4abcd, b32, true), srec(8, 0, {}, true)},
       0,
       result::kOk,
       {{0x4ABCD, b32}}},
      {"S: holes keep the old bytes",
       S,
       {srec(1, 0x0010, b16), srec(1, 0x8000, b16), srec(2, 0x50000, b16), srec(8, 0, {})},
       0,
       result::kOk,
       {{0x0010, b16}, {0x8000, b16}, {0x50000, b16}}},
      {"S: checksum error in the middle stops the load",
       S,
       {srec(0, 0, {}), srec(1, 0x0000, b16), srec(1, 0x0010, b16, false, 1), srec(1, 0x0020, b16),
        srec(9, 0, {})},
       0,
       result::kChecksumError,
       {{0x0000, b16}}},
      {"S: offset takes S3 addresses down to the buffer",
       S,
       {srec(3, 0x10000100, b16), srec(3, 0x1007FFF0, b16), srec(7, 0, {})},
       0x10000000,
       result::kOk,
       {{0x0100, b16}, {0x7FFF0, b16}}},
      // Without an end record the PC ends the load with the one that matches the data records.
      {"S: S1 records without an end record",
       S,
       {srec(0, 0, {}), srec(1, 0x1000, b16), srec(1, 0xFFF0, b16)},
       0,
       result::kOk,
       {{0x1000, b16}, {0xFFF0, b16}}},
      {"S: S2 records without an end record",
       S,
       {srec(1, 0x0100, b16), srec(2, 0x7FFF0, b16)},
       0,
       result::kOk,
       {{0x0100, b16}, {0x7FFF0, b16}}},
      {"S: S3 records without an end record",
       S,
       {srec(3, 0x10000200, b32)},
       0x10000000,
       result::kOk,
       {{0x0200, b32}}},
      {"S: what follows the end record is not loaded",
       S,
       {srec(1, 0x0300, b16), srec(9, 0, {}), "NOT A RECORD", srec(1, 0x0400, b16)},
       0,
       result::kOk,
       {{0x0300, b16}}},
      {"S: file address below the offset",
       S,
       {srec(1, 0x2000, b16), srec(1, 0x1FFF, b16), srec(9, 0, {})},
       0x2000,
       result::kOutsideBuffer,
       {{0x0000, b16}}},
  };
}

// Text lines on disk ending in LF alone, in CR LF, and a last line without its line end.
// A DOS end-of-file mark may follow the last line.
struct LineEnding {
  const char* name;
  const char* lineEnd;
  // When false, the test cuts the final lineEnd off the joined text.
  bool lastLineEnded;
  // Appended after any cutting, so the mark is the very last character of the file.
  const char* endOfFile;
};
constexpr LineEnding kLineEndings[] = {{"LF", "\n", true, ""},
                                       {"CR LF", "\r\n", true, ""},
                                       {"CR LF, last line unended", "\r\n", false, ""},
                                       {"CR LF, end-of-file mark", "\r\n", true, "\x1A"}};

// Runs each record case with each line ending and both timings. The expected result depends on
// neither, nor on which PC program does the transfer.
TEST_P(ImageEdgeCases, RecordFilesLoadIntoTheBufferRam) {
  for (const SimTiming timing : {SimTiming::Instant, SimTiming::Realistic}) {
    for (const auto& c : recordLoads()) {
      for (const auto& ending : kLineEndings) {
        SCOPED_TRACE(describe(c.name, program(), timing) + " " + ending.name);
        // A new bench for each combination, so a load that stopped halfway cannot affect the next
        // one.
        Bench b(program(), simulator(timing));
        auto& ram = b.sim->programmer().bufferRam();
        presetBuffer(ram);
        std::string text = joinLines(c.lines, ending.lineEnd);
        // Removes exactly one line end, two characters for CR LF. It has to happen before the
        // end-of-file mark is added, or the mark would be cut instead.
        if (!ending.lastLineEnded) text.resize(text.size() - std::string(ending.lineEnd).size());
        text += ending.endOfFile;
        b.writeHostFile("IN.REC", text);
        auto in = b.open("IN.REC", loadFileMode(c.kind));
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(loadImage(b.link, c.kind, *in, c.offset, &b.console), c.result);
        // Checked after failed loads as well, since a refused record must not disturb the bytes
        // around it.
        EXPECT_EQ(bufferMismatch(ram, c.stored, c.skipFrom, c.skipCount), "");
        // Lines that went out before the stop was seen are answered as commands.
        b.clock.waitMs(500);
        // Answers to those leftover lines would otherwise be taken for the reply to the online
        // query, which then shows that the link still works after a failed load.
        flushInput(b.link);
        EXPECT_EQ(programmerOnline(b.link), result::kOk);
      }
    }
  }
}

// ---- Record saves and their round trip ---------------------------------------------------------

struct RecordSave {
  const char* name;
  ImageKind kind;
  // Both start and end are buffer addresses and end is included. The offset is added to give file
  // addresses, the reverse of a load.
  std::uint32_t start, end, offset;
  int extendedRecords;  // Intel HEX: type 04 records expected
  int dataType;         // S records: S1, S2 or S3 expected
};

// The expectations follow from the file addresses. 0x0FFF0 to 0x30010 with offset 0x12345 becomes
// 0x22335 to 0x42355, which touches the 64 KB blocks 2, 3 and 4 and so needs three type 04
// records. For S records the highest address decides: 0x7FFFF + 0xF80000 = 0xFFFFFF still fits S2,
// and one more needs S3.
constexpr RecordSave kRecordSaves[] = {
    {"hex: below 64 KB", ImageKind::IntelHex, 0x0000, 0x00FF, 0, 0, 0},
    {"hex: across 64 KB", ImageKind::IntelHex, 0xFFE8, 0x10017, 0, 1, 0},
    {"hex: the last buffer addresses", ImageKind::IntelHex, 0x7FFE1, 0x7FFFF, 0, 1, 0},
    {"hex: one byte at the last buffer address", ImageKind::IntelHex, 0x7FFFF, 0x7FFFF, 0, 1, 0},
    {"hex: offset moves a record boundary onto 64 KB", ImageKind::IntelHex, 0x0000, 0x003F, 0xFFE8,
     1, 0},
    {"hex: offset in the upper address bits", ImageKind::IntelHex, 0x7FF00, 0x7FFFF, 0xFFF80000, 1,
     0},
    {"hex: offset crossing several 64 KB", ImageKind::IntelHex, 0x0FFF0, 0x30010, 0x12345, 3, 0},
    {"S: highest file address 0xFFFF gives S1", ImageKind::MotorolaS, 0xFF00, 0xFFFF, 0, 0, 1},
    {"S: offset pushing it to 0x10000 gives S2", ImageKind::MotorolaS, 0xFF00, 0xFFFF, 1, 0, 2},
    {"S: across 64 KB", ImageKind::MotorolaS, 0xFFE8, 0x10017, 0, 0, 2},
    {"S: the last buffer addresses", ImageKind::MotorolaS, 0x7FFE1, 0x7FFFF, 0, 0, 2},
    {"S: highest file address 0xFFFFFF gives S2", ImageKind::MotorolaS, 0x7FF00, 0x7FFFF, 0xF80000,
     0, 2},
    {"S: offset pushing it past 0xFFFFFF gives S3", ImageKind::MotorolaS, 0x7FF00, 0x7FFFF,
     0xF80001, 0, 3},
    {"S: offset in the top byte", ImageKind::MotorolaS, 0x00000, 0x0103F, 0xFF000000, 0, 3},
};

// The bytes a save of start..end should put in the file, by file address.
std::map<std::uint64_t, std::uint8_t> expectedFileBytes(const RecordSave& c) {
  std::map<std::uint64_t, std::uint8_t> want;
  // The start address is widened before the offset is added, so a sum past 32 bits would appear as
  // a larger key instead of wrapping to a low address.
  for (std::uint32_t a = c.start; a <= c.end; ++a) want[std::uint64_t{a} + c.offset] = oldByte(a);
  return want;
}

// Checks a save twice over: first with this file's own decoder, then by loading it back. A round
// trip alone would not notice an encoder and decoder that share the same mistake.
TEST_P(ImageEdgeCases, RecordSavesDecodeAndLoadBack) {
  for (const SimTiming timing : {SimTiming::Instant, SimTiming::Realistic}) {
    for (const auto& c : kRecordSaves) {
      SCOPED_TRACE(describe(c.name, program(), timing));
      Bench b(program(), simulator(timing));
      auto& ram = b.sim->programmer().bufferRam();
      presetBuffer(ram);
      auto out = b.open("OUT.REC", saveFileMode(c.kind));
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(saveImage(b.link, c.kind, *out, c.start, c.end, c.offset, &b.console), result::kOk);

      const std::string text = b.readHostFile("OUT.REC");
      const DecodedFile file =
          c.kind == ImageKind::IntelHex ? decodeHexFile(text) : decodeSFile(text);
      // A malformed file ends the test here, since its byte map is empty and comparing it would
      // say nothing more. The first 400 characters are shown to identify the bad output.
      ASSERT_EQ(file.error, "") << text.substr(0, 400);
      EXPECT_TRUE(file.bytes == expectedFileBytes(c)) << text.substr(0, 400);
      if (c.kind == ImageKind::IntelHex) {
        EXPECT_EQ(file.extendedRecords, c.extendedRecords);
      } else {
        EXPECT_EQ(file.dataType, c.dataType);
      }

      // The saved file with the same offset puts the range back where it came from.
      std::fill(ram.begin(), ram.end(), std::uint8_t{0xFF});
      // Restores the pattern outside start..end and leaves the range itself at 0xFF, so the load
      // has to supply the range and must not touch anything else.
      for (std::uint32_t a = 0; a < kBufferBytes; ++a) {
        if (a < c.start || a > c.end) ram[a] = oldByte(a);
      }
      auto in = b.open("OUT.REC", loadFileMode(c.kind));
      ASSERT_NE(in, nullptr);
      ASSERT_EQ(loadImage(b.link, c.kind, *in, c.offset, &b.console), result::kOk);
      // With nothing placed, the whole buffer must be back to the preset pattern.
      EXPECT_EQ(bufferMismatch(ram, {}), "");
    }
  }
}

// ---- Binary files ------------------------------------------------------------------------------

struct BinaryLoad {
  const char* name;
  std::uint32_t length;
  std::uint32_t offset;
  // kvr7c sends the offset and the programmer drops the bytes before it; kvr7 does not send it.
  ResultCode kvr7Result, kvr7cResult;
};

// One byte more than the buffer with offset 1 separates the programs: kvr7c has the first byte
// dropped and exactly 0x80000 remain, while kvr7 sends the full file and it does not fit. Offset
// 0x3F in a file of 0x40 bytes leaves a single byte.
constexpr BinaryLoad kBinaryLoads[] = {
    {"whole buffer RAM", kBufferBytes, 0, result::kOk, result::kOk},
    {"one byte more than the buffer RAM", kBufferBytes + 1, 0, result::kUnexpectedStatus,
     result::kUnexpectedStatus | 0x13},
    {"one byte more, offset 1", kBufferBytes + 1, 1, result::kUnexpectedStatus, result::kOk},
    {"offset inside the file", 0x300, 0x123, result::kOk, result::kOk},
    {"offset at the last byte", 0x40, 0x3F, result::kOk, result::kOk},
};

// Position 0 gives 1, position 1 gives 8 and position 0x100 gives 2. Moving by 256 changes the
// value by one, so a block of 256 bytes lost or repeated shows up in the comparison.
std::uint8_t fileByte(std::uint32_t position) {
  return static_cast<std::uint8_t>(position * 7 + (position >> 8) + 1);
}

TEST_P(ImageEdgeCases, BinaryFilesLoadWithTheirOffsets) {
  for (const auto& c : kBinaryLoads) {
    SCOPED_TRACE(describe(c.name, program(), SimTiming::Instant));
    Bench b(program(), simulator(SimTiming::Instant));
    auto& ram = b.sim->programmer().bufferRam();
    presetBuffer(ram);
    std::string bytes(c.length, '\0');
    for (std::uint32_t i = 0; i < c.length; ++i) bytes[i] = static_cast<char>(fileByte(i));
    b.writeHostFile("IN.BIN", bytes);
    auto in = b.open("IN.BIN", FileMode::ReadBinary);
    ASSERT_NE(in, nullptr);
    const bool sendsOffset = program() == Program::Kvr7c;
    const ResultCode want = sendsOffset ? c.kvr7cResult : c.kvr7Result;
    EXPECT_EQ(loadImage(b.link, ImageKind::Binary, *in, c.offset, &b.console), want);
    // Stays empty when the load is expected to fail, which makes the check below demand an
    // untouched buffer: a file that is too long must not be stored in part.
    Placed placed{0, {}};
    if (want == result::kOk) {
      // The first byte kept lands at buffer address 0 for both programs. With offset 0x123 in a
      // file of 0x300 bytes, kvr7c stores 0x1DD bytes and kvr7 all 0x300.
      for (std::uint32_t i = sendsOffset ? c.offset : 0; i < c.length; ++i) {
        placed.bytes.push_back(fileByte(i));
      }
    }
    EXPECT_EQ(bufferMismatch(ram, {placed}), "");
    EXPECT_EQ(programmerOnline(b.link), result::kOk);
  }
}

TEST_P(ImageEdgeCases, BinarySaveOfTheLastAddressesLoadsBack) {
  struct Range {
    std::uint32_t start, end;
  };
  // One range is a single byte, the other 0x801 bytes, one more than 2 KB; both end at the last
  // buffer address.
  for (const Range r : {Range{0x7FFFF, 0x7FFFF}, Range{0x7F7FF, 0x7FFFF}}) {
    SCOPED_TRACE(r.start);
    Bench b(program(), simulator(SimTiming::Instant));
    auto& ram = b.sim->programmer().bufferRam();
    presetBuffer(ram);
    auto out = b.open("OUT.BIN", FileMode::WriteBinary);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(saveImage(b.link, ImageKind::Binary, *out, r.start, r.end, 0, &b.console),
              result::kOk);
    const std::string text = b.readHostFile("OUT.BIN");
    // The end address is included, hence the + 1. Checking the size first also rules out added or
    // lost bytes before the contents are compared.
    ASSERT_EQ(text.size(), r.end - r.start + 1);
    for (std::uint32_t i = 0; i < text.size(); ++i) {
      ASSERT_EQ(static_cast<std::uint8_t>(text[i]), oldByte(r.start + i)) << i;
    }
    // A binary file holds no address: it goes back in at buffer address 0.
    auto in = b.open("OUT.BIN", FileMode::ReadBinary);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(loadImage(b.link, ImageKind::Binary, *in, 0, &b.console), result::kOk);
    // The save leaves the buffer as it was, so the expected state is the preset pattern with the
    // file's bytes laid over its beginning; the saved range at the top still holds its old bytes.
    EXPECT_EQ(bufferMismatch(ram, {{0, Bytes(text.begin(), text.end())}}), "");
  }
}

// programName supplies the suffix of each test's name, so a failure shows which PC program it
// belongs to.
INSTANTIATE_TEST_SUITE_P(BothPrograms, ImageEdgeCases,
                         ::testing::Values(Program::Kvr7, Program::Kvr7c), programName);

}  // namespace
}  // namespace kvr7
