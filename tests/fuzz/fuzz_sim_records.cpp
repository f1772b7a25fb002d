// The simulator's record codecs and its option text over arbitrary bytes.
//
// Input: a selector byte, then the text.  The text is decoded as an Intel HEX and as an S record
// line; a record that decodes is encoded again from its bytes and that encoding must decode back
// to the same bytes.  The text is also encoded as data, each line of the result decoded, and it
// is parsed as the simulator's options.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "programmer/record_codecs.h"
#include "programmer/sim_options.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace kvr7;
using namespace kvr7::sim;

// Decodes every line of an encoding and gathers the data bytes in order.
std::vector<std::uint8_t> decodeAll(const std::vector<std::string>& lines, bool intelHex) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& line : lines) {
    TextRecord record;
    const RecordStatus s =
        intelHex ? decodeIntelHexRecord(line, record) : decodeSRecord(line, record);
    FUZZ_REQUIRE(s == RecordStatus::Ok);
    const bool data = intelHex ? record.type == 0 : (record.type >= 1 && record.type <= 3);
    if (data) bytes.insert(bytes.end(), record.data.begin(), record.data.end());
  }
  return bytes;
}

void roundTrip(std::span<const std::uint8_t> bytes, std::uint32_t address, std::size_t perRecord) {
  const std::vector<std::uint8_t> want(bytes.begin(), bytes.end());
  FUZZ_REQUIRE(decodeAll(encodeIntelHex(bytes, address, perRecord), true) == want);
  FUZZ_REQUIRE(decodeAll(encodeSRecords(bytes, address, perRecord), false) == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  TextRecord hex;
  if (decodeIntelHexRecord(text, hex) == RecordStatus::Ok && hex.type == 0) {
    roundTrip(hex.data, hex.address, 16);
  }
  TextRecord s;
  if (decodeSRecord(text, s) == RecordStatus::Ok && s.type >= 1 && s.type <= 3) {
    roundTrip(s.data, s.address, 16);
  }

  // The text's bytes as an image: a 32-bit file address from the text's head, records of 1 to
  // 32 bytes (kept within 64 KB, as the programmer's buffer is far smaller than 4 GB).
  const std::span<const std::uint8_t> bytes(data + 1, std::min<std::size_t>(size - 1, 0x10000));
  std::uint32_t address = 0;
  for (std::size_t i = 0; i < 3 && i < bytes.size(); ++i) address = (address << 8) | bytes[i];
  roundTrip(bytes, address, std::size_t{selector % 32u} + 1u);

  SimOptions options;
  std::string error;
  const SimOptions before = options;
  if (!parseSimOptions(text, options, error)) {
    FUZZ_REQUIRE(!error.empty());
    FUZZ_REQUIRE(options.device == before.device && options.faults.size() == before.faults.size());
  }
  return 0;
}
