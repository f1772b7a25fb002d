// Intel HEX and S-record lines: decoding what the PC streams in, encoding what the programmer
// sends back.  Lines are handled without their line end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvr7::sim {

enum class RecordStatus { Ok, Checksum, Format };

struct TextRecord {
  int type = 0;               // Intel HEX 0..5, S records 0..9 (the digit after "S")
  std::uint32_t address = 0;  // the record's own address field
  std::vector<std::uint8_t> data;
};

// ":LLAAAATT<data>CC".  Format: not a well-formed record of types 00-05; Checksum: the sum of all
// bytes is not 0 modulo 256.
RecordStatus decodeIntelHexRecord(std::string_view line, TextRecord& out);
// "S<t>LL<address><data>CC" with a 2-, 3- or 4-byte address by type (S4 does not exist).
RecordStatus decodeSRecord(std::string_view line, TextRecord& out);

enum class RecordKind { IntelHex, MotorolaS };

// The records of a save one line at a time, so that a save of the whole buffer RAM never holds
// more than one record: the lines of encodeIntelHex or encodeSRecords, in their order.  The bytes
// must stay in place until the last line is taken.
class RecordEncoder {
 public:
  RecordEncoder(RecordKind kind, std::span<const std::uint8_t> bytes, std::uint32_t fileAddress,
                std::size_t perRecord = 16);
  // The next line into line; false after the end record.
  bool next(std::string& line);

 private:
  std::string nextIntelHex();
  std::string nextSRecord();

  RecordKind kind_;
  std::span<const std::uint8_t> bytes_;
  std::uint32_t fileAddress_;
  std::size_t perRecord_;
  std::size_t position_ = 0;  // the next byte to encode
  std::uint32_t upper_ = 0;   // Intel HEX: the upper 16 address bits last announced
  int sDataType_ = 1;         // S records: 1, 2 or 3 by the highest file address
  bool headerSent_ = false;   // S records: the S0 header went first
  bool done_ = false;
};

// The records for bytes whose first one belongs at fileAddress: data records of at most
// perRecord bytes that never cross a 64 KB boundary, a type 04 record whenever the upper 16 address
// bits change (also before the first record when they are not 0), and the end record last.
std::vector<std::string> encodeIntelHex(std::span<const std::uint8_t> bytes,
                                        std::uint32_t fileAddress, std::size_t perRecord = 16);
// An S0 header, S1, S2 or S3 data records (the shortest address that holds the last address),
// and the matching S9, S8 or S7 end record.
std::vector<std::string> encodeSRecords(std::span<const std::uint8_t> bytes,
                                        std::uint32_t fileAddress, std::size_t perRecord = 16);

}  // namespace kvr7::sim
