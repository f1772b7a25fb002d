/*
 * Translates between bytes and the text records of Intel HEX and Motorola S files. Decoding takes
 * one line at a time, checks its form and checksum and fills a TextRecord only when both are good;
 * what the address means is left to the caller. Encoding goes through RecordEncoder, which hands
 * out one line per call and keeps its position in between, so a long range need not be held as
 * text. The encode functions at the end run such an encoder to its finish and collect the lines.
 */
#include "programmer/record_codecs.h"

#include <algorithm>

namespace kvr7::sim {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a text of hex digit pairs; false when a character is not a hex digit.
bool hexBytes(std::string_view text, std::vector<std::uint8_t>& out) {
  // An odd number of digits cannot be pairs; refusing it here also keeps text[i + 1] inside the
  // text.
  if (text.size() % 2 != 0) return false;
  out.clear();
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hexValue(text[i]);
    const int lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return true;
}

// Only the end is trimmed. Blanks in front of a record stay and make the decoders refuse it.
std::string_view trimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' ||
                           line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

// Writes the highest digit first, with leading zeros; digits of the value above the given number
// are dropped.
void appendHex(std::string& out, std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kDigits[(value >> shift) & 0xF]);
  }
}

// Highest byte first: 12 34 gives 1234. The caller makes sure that count bytes follow first.
std::uint32_t addressOf(const std::vector<std::uint8_t>& bytes, std::size_t first, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[first + static_cast<std::size_t>(i)];
  return value;
}

// The width of the address field by record type. 0 stands for a type without a layout here, S4
// among them, and decodeSRecord refuses it.
int sAddressBytes(int type) {
  switch (type) {
    case 0:
    case 1:
    case 5:
    case 9:
      return 2;
    case 2:
    case 6:
    case 8:
      return 3;
    case 3:
    case 7:
      return 4;
    default:
      return 0;
  }
}

std::string intelRecord(std::uint8_t type, std::uint16_t address,
                        std::span<const std::uint8_t> data) {
  std::string line = ":";
  // The checksum covers the length, both address bytes, the type and the data, so the address goes
  // in as two separate bytes.
  std::uint32_t sum =
      static_cast<std::uint32_t>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  appendHex(line, static_cast<std::uint32_t>(data.size()), 2);
  appendHex(line, address, 4);
  appendHex(line, type, 2);
  for (const auto b : data) {
    appendHex(line, b, 2);
    sum += b;
  }
  // The two's complement makes all bytes add up to 0 modulo 256. The end record has the sum 01 and
  // so FF, giving :00000001FF; the outer mask turns 100 into 00 when the sum is already 0.
  appendHex(line, (0x100 - (sum & 0xFF)) & 0xFF, 2);
  return line;
}

std::string sRecord(int type, std::uint32_t address, std::span<const std::uint8_t> data) {
  const int addressBytes = sAddressBytes(type);
  // The count covers the address, the data and the checksum but not itself. It has two digits, so
  // the callers keep it to 255 at most.
  const std::uint32_t count = static_cast<std::uint32_t>(data.size() + addressBytes + 1);
  std::string line = "S";
  line.push_back(static_cast<char>('0' + type));
  appendHex(line, count, 2);
  appendHex(line, address, addressBytes * 2);
  std::uint32_t sum = count;
  for (int i = 0; i < addressBytes; ++i) sum += (address >> (8 * i)) & 0xFF;
  for (const auto b : data) {
    appendHex(line, b, 2);
    sum += b;
  }
  // One's complement here, unlike Intel HEX: an empty S9 has the sum 03 and ends in FC, giving
  // S9030000FC.
  appendHex(line, ~sum & 0xFF, 2);
  return line;
}

}  // namespace

RecordStatus decodeIntelHexRecord(std::string_view line, TextRecord& out) {
  line = trimLineEnd(line);
  std::vector<std::uint8_t> bytes;
  // Eleven characters are the colon and five bytes: length, two of address, type and checksum.
  // That makes the fixed indexes below valid.
  if (line.size() < 11 || line[0] != ':' || !hexBytes(line.substr(1), bytes)) {
    return RecordStatus::Format;
  }
  const std::size_t length = bytes[0];
  if (bytes.size() != length + 5) return RecordStatus::Format;
  const int type = bytes[3];
  if (type > 5) return RecordStatus::Format;
  std::uint32_t sum = 0;
  for (const auto b : bytes) sum += b;
  if ((sum & 0xFF) != 0) return RecordStatus::Checksum;
  // Tested after the checksum, so a damaged length or type is reported as a checksum error where
  // the sum shows it. Callers rely on the two data bytes of types 2 and 4.
  if ((type == 1 && length != 0) || ((type == 2 || type == 4) && length != 2) ||
      ((type == 3 || type == 5) && length != 4)) {
    return RecordStatus::Format;
  }
  out.type = type;
  out.address = addressOf(bytes, 1, 2);
  out.data.assign(bytes.begin() + 4, bytes.end() - 1);
  return RecordStatus::Ok;
}

RecordStatus decodeSRecord(std::string_view line, TextRecord& out) {
  line = trimLineEnd(line);
  std::vector<std::uint8_t> bytes;
  if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '9' ||
      !hexBytes(line.substr(2), bytes)) {
    return RecordStatus::Format;
  }
  const int type = line[1] - '0';
  const int addressBytes = sAddressBytes(type);
  const std::size_t count = bytes[0];
  // The last condition leaves room for the address and the checksum, so the data range below
  // cannot turn out negative.
  if (addressBytes == 0 || bytes.size() != count + 1 ||
      count < static_cast<std::size_t>(addressBytes) + 1) {
    return RecordStatus::Format;
  }
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
  // The checksum byte itself is left out of the sum and compared with its complement.
  if ((~sum & 0xFF) != bytes.back()) return RecordStatus::Checksum;
  out.type = type;
  out.address = addressOf(bytes, 1, addressBytes);
  out.data.assign(bytes.begin() + 1 + addressBytes, bytes.end() - 1);
  return RecordStatus::Ok;
}

// The bytes are only viewed and have to outlive the encoder and its copies. The limit of 250 data
// bytes leaves room in an S record's count of 255 for four address bytes and the checksum.
RecordEncoder::RecordEncoder(RecordKind kind, std::span<const std::uint8_t> bytes,
                             std::uint32_t fileAddress, std::size_t perRecord)
    : kind_(kind),
      bytes_(bytes),
      fileAddress_(fileAddress),
      perRecord_(std::clamp<std::size_t>(perRecord, 1, kind == RecordKind::IntelHex ? 255 : 250)) {
  const std::uint64_t last = std::uint64_t{fileAddress} + (bytes.empty() ? 0 : bytes.size() - 1);
  // The last address decides for all records: a range from FFF0 to 1000F uses S2 throughout, even
  // below 10000.
  sDataType_ = last <= 0xFFFF ? 1 : (last <= 0xFFFFFF ? 2 : 3);
}

// The closing record is still returned with true; done_ makes the call after it return false and
// leave the line alone.
bool RecordEncoder::next(std::string& line) {
  if (done_) return false;
  if (kind_ == RecordKind::IntelHex) {
    line = nextIntelHex();
  } else {
    line = nextSRecord();
  }
  return true;
}

std::string RecordEncoder::nextIntelHex() {
  if (position_ >= bytes_.size()) {
    done_ = true;
    return intelRecord(1, 0, {});
  }
  const std::uint32_t address = fileAddress_ + static_cast<std::uint32_t>(position_);
  // When the upper half of the address changes, this call returns only the type 4 record and
  // leaves position_ alone; the next call finds upper_ equal and sends the data.
  if ((address >> 16) != upper_) {
    upper_ = address >> 16;
    const std::uint8_t ela[2] = {static_cast<std::uint8_t>(upper_ >> 8),
                                 static_cast<std::uint8_t>(upper_ & 0xFF)};
    return intelRecord(4, 0, ela);
  }
  // A data record must not cross a 64 KB boundary, as its address has only 16 bits. At 1FFF8 with
  // 16 bytes per record, 8 go out and the rest follow after a new type 4 record.
  const std::size_t toBoundary = 0x10000u - (address & 0xFFFFu);
  const std::size_t n = std::min({perRecord_, bytes_.size() - position_, toBoundary});
  const std::size_t at = position_;
  position_ += n;
  return intelRecord(0, static_cast<std::uint16_t>(address & 0xFFFF), bytes_.subspan(at, n));
}

std::string RecordEncoder::nextSRecord() {
  if (!headerSent_) {
    headerSent_ = true;
    return sRecord(0, 0, {});
  }
  if (position_ >= bytes_.size()) {
    done_ = true;
    // The end type matches the data type: S1 closes with S9, S2 with S8 and S3 with S7.
    return sRecord(10 - sDataType_, 0, {});
  }
  const std::size_t n = std::min(perRecord_, bytes_.size() - position_);
  const std::size_t at = position_;
  position_ += n;
  return sRecord(sDataType_, fileAddress_ + static_cast<std::uint32_t>(at), bytes_.subspan(at, n));
}

namespace {

// Takes the encoder by value, so the caller's copy does not advance.
std::vector<std::string> allRecords(RecordEncoder encoder) {
  std::vector<std::string> lines;
  for (std::string line; encoder.next(line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> encodeIntelHex(std::span<const std::uint8_t> bytes,
                                        std::uint32_t fileAddress, std::size_t perRecord) {
  return allRecords(RecordEncoder(RecordKind::IntelHex, bytes, fileAddress, perRecord));
}

std::vector<std::string> encodeSRecords(std::span<const std::uint8_t> bytes,
                                        std::uint32_t fileAddress, std::size_t perRecord) {
  return allRecords(RecordEncoder(RecordKind::MotorolaS, bytes, fileAddress, perRecord));
}

}  // namespace kvr7::sim
