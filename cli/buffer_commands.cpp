#include "cli/buffer_commands.h"

#include "cli/arguments.h"
#include "cli/system_commands.h"
#include "link/command_set.h"

namespace kvr7 {

namespace {

constexpr std::uint32_t kRowBytes = 16;

// One dump row: the bytes, the padding of a short row, the lead blanks and the characters.
std::string dumpRowText(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t lead) {
  std::string row;
  for (std::uint32_t i = 0; i < count; ++i) row += format("%02X ", bytes[i]);
  for (std::uint32_t column = lead + count; column < kRowBytes; ++column) row += "   ";
  row.append(lead, ' ');
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    row.push_back(b >= 0x20 && b <= 0x7F ? static_cast<char>(b) : '.');
  }
  row.push_back('\n');
  return row;
}

// An address field of the dump or the move: Empty takes the default, Invalid is 0x5100.
bool takeAddress(const std::string& field, std::uint32_t defaultValue, std::uint32_t& value) {
  value = defaultValue;
  return hexField(field, kAddressDigits, value) != FieldState::Invalid;
}

// "%05lXH\n" with an address.
std::string addressText(std::uint32_t address) {
  return format("%05lXH\n", static_cast<unsigned long>(address));
}

}  // namespace

ResultCode bufferStartCommand(Controller& c, std::string_view text) {
  c.console.out.write("*Set Buffer start address\n");
  if (splitArguments(text, c.fields) > 1) return result::kParameterCount;
  std::uint32_t start = 0;
  // A field that is not an address is passed over: BS then only shows the address.
  if (hexField(c.fields.slot[0], kAddressDigits, start) == FieldState::Valid) {
    c.state.bufferStart = start;
    const ResultCode sent = setBufferStart(c.link, start);
    if (sent != result::kOk) return sent;
  }
  c.console.out.write(
      format("OK: start address = %05lX\n", static_cast<unsigned long>(c.state.bufferStart)));
  return result::kReported;
}

ResultCode bufferTypeCommand(Controller& c, std::string_view text) {
  c.console.out.write("*Buffer type\n");
  if (splitArguments(text, c.fields) > 1) return result::kParameterCount;
  const char* shown = c.state.bufferType == 0 ? "Low" : "High";
  const std::string& field = c.fields.slot[0];
  if (!field.empty()) {
    const char letter = firstLetter(field);
    if (letter != 'L' && letter != 'H') return result::kParameterError;
    const std::uint8_t type = letter == 'L' ? 0 : 1;
    const ResultCode sent = setBufferType(c.link, type);
    if (sent != result::kOk) return sent;
    c.state.bufferType = type;
    shown = type == 0 ? "Low" : "High";
  }
  c.console.out.write(format("OK: Even = %s\n", shown));
  return result::kReported;
}

ResultCode bufferClearCommand(Controller& c) {
  c.console.out.write("*Buffer clear\n");
  showWait(c);
  return clearBuffer(c.link);
}

ResultCode dumpCommand(Controller& c, std::string_view text) {
  c.console.out.write("*Dump buffer RAM\n");
  if (splitArguments(text, c.fields) > 2) return result::kParameterCount;
  std::uint32_t start = 0, end = 0;
  if (!takeAddress(c.fields.slot[0], 0, start) ||
      !takeAddress(c.fields.slot[1], kLastBufferAddress, end)) {
    return result::kAddressError;
  }
  if (start > kLastBufferAddress || end > kLastBufferAddress || start > end) {
    return result::kAddressError;
  }
  c.console.out.write("  Add +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +A +B +C +D +E +F\n");
  std::uint32_t lead = start & 0xF;
  std::uint32_t first = start;
  std::uint32_t rowAddress = start & ~std::uint32_t{0xF};
  c.console.out.write(format("%05lX ", static_cast<unsigned long>(rowAddress)));
  c.console.out.write(std::string(3 * lead, ' '));
  for (;;) {
    // The row address already shown is overwritten by the report that follows.
    if (pollEscape(c.link) != 0) return result::kUserBreak;
    const std::uint32_t last = std::min(rowAddress + kRowBytes - 1, end);
    std::uint8_t bytes[kRowBytes] = {};
    const ResultCode read = readBufferBytes(c.link, first, last, bytes, false);
    if (read != result::kOk) {
      // A row whose bytes did not all come is not shown: made-up bytes would pass for the
      // buffer's contents.
      return read;
    }
    // The row and the address of the next one go out together: one write a row.
    std::string shown = dumpRowText(bytes, last - first + 1, lead);
    if (last < end) shown += format("%05lX ", static_cast<unsigned long>(last + 1));
    c.console.out.write(shown);
    c.console.out.flush();
    if (last >= end) return result::kOk;
    first = last + 1;
    rowAddress = first;
    lead = 0;
  }
}

ResultCode moveCommand(Controller& c, std::string_view text) {
  c.console.out.write(sjis("*ムーブ:指定したアドレス間のデータをコピーします\n"));
  if (splitArguments(text, c.fields) != 3) return result::kParameterCount;
  std::uint32_t start = 0, end = 0, destination = 0;
  if (!takeAddress(c.fields.slot[0], 0, start)) return result::kAddressError;
  if (c.fields.slot[1].empty()) return result::kParameterCount;
  if (!takeAddress(c.fields.slot[1], 0, end)) return result::kAddressError;
  if (c.fields.slot[2].empty()) return result::kParameterCount;
  if (!takeAddress(c.fields.slot[2], 0, destination)) return result::kAddressError;
  if (start > end) return result::kAddressError;
  c.console.out.write(sjis("  転送元開始アドレス= ") + addressText(start));
  c.console.out.write(sjis("  転送元終了アドレス= ") + addressText(end));
  c.console.out.write(sjis("  転送先開始アドレス= ") + addressText(destination));
  if (interactive(c) && !confirmParameters(c)) return result::kReported;
  showWait(c);
  std::uint32_t reported = 0;
  return moveBuffer(c.link, start, end, destination, &reported);
}

}  // namespace kvr7
