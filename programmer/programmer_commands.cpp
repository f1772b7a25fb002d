// The firmware's command lines and the file transfers.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "programmer/programmer.h"

namespace kvr7::sim {
namespace {

// Turns a received line into an action: the first two characters pick the command and the rest is
// split at commas into its parameters. Short commands are answered at once, while chip operations,
// loads and saves change mode_, so that the bytes that follow take another path. In a text load,
// lines run through textLoadLine, storeRecord and storeAt into the buffer RAM; in a binary load,
// binaryLoadByte puts the bytes there itself. load_ carries the address and progress state between
// those calls, so startLoad fills it before mode_ changes.
std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  if (text.empty()) return fields;
  for (;;) {
    const auto comma = text.find(',');
    // Empty fields are kept: "1,,2" gives three fields and "1," gives two, the last one empty. The
    // count checks and parseField of the callers rely on seeing them.
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text = text.substr(comma + 1);
  }
  return fields;
}

// Eight characters at most keep the value within 32 bits in either base used here: FFFFFFFF in
// hexadecimal, 99999999 in decimal.
bool parseField(std::string_view text, std::uint32_t& out, int base) {
  if (text.empty() || text.size() > 8) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  // from_chars stops quietly at the first character it cannot use, so "12G" would pass as 12
  // without the comparison with the end.
  return ec == std::errc{} && end == text.data() + text.size();
}

// All fields as hexadecimal numbers, their count within [least, most].
bool hexFields(const std::vector<std::string_view>& fields, std::size_t least, std::size_t most,
               std::vector<std::uint32_t>& out) {
  if (fields.size() < least || fields.size() > most) return false;
  // Cleared only once the count fits. After a failure the vector may hold old values or the first
  // few fields, so callers use it only when the result is true.
  out.clear();
  for (const auto f : fields) {
    std::uint32_t v = 0;
    if (!parseField(f, v, 16)) return false;
    out.push_back(v);
  }
  return true;
}

// The blanks go first and the cut comes last, so leading blanks do not use up the limit; a cut in
// mid-name can still leave a blank at the end.
std::string trimBlanks(std::string_view text, std::size_t limit) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text.substr(0, limit));
}

// A pattern with a single conversion leaves b unused, which printf allows. The result is cut at 31
// characters; the longest pattern used here, "00:%05X,%u", needs at most 22.
std::string format(const char* pattern, std::uint32_t a, std::uint32_t b = 0) {
  char text[32];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

bool isLineSpeed(std::uint32_t baud) {
  for (const std::uint32_t b : {1200u, 2400u, 4800u, 9600u, 19200u, 38400u}) {
    if (b == baud) return true;
  }
  return false;
}

// One row of the operation table: executeCommand demands exactly this number of fields before it
// hands the kind to startOperation.
struct Mnemonic {
  std::string_view text;
  OperationKind kind;
  std::size_t fields;
};

// The long operations and their number of hexadecimal fields.
constexpr Mnemonic kOperations[] = {
    {"WT", OperationKind::Write, 3},      {"RD", OperationKind::Read, 3},
    {"PG", OperationKind::Program, 3},    {"CP", OperationKind::Compare, 3},
    {"BL", OperationKind::BlankCheck, 2}, {"CL", OperationKind::Clear, 0},
    {"BR", OperationKind::Search, 3},     {"BF", OperationKind::Fill, 3},
    {"BI", OperationKind::Invert, 2},     {"BM", OperationKind::Move, 3},
};

// Mnemonics that executeCommand handles outside the operation table. A command added there belongs
// here too, or isCommandLine will not recognize it when it arrives during a text load.
constexpr std::string_view kShortCommands[] = {"ON", "VR", "US", "TS", "BS", "TW",
                                               "ER", "BE", "SB", "ES", "EE", "BP",
                                               "OF", "LH", "LS", "LB", "SH", "SS"};

// Looks at the first two characters only, in upper case; the parameters are left for
// executeCommand to judge.
bool isCommandLine(std::string_view line) {
  if (line.size() < 2) return false;
  const std::string_view m = line.substr(0, 2);
  for (const auto& op : kOperations) {
    if (op.text == m) return true;
  }
  return std::find(std::begin(kShortCommands), std::end(kShortCommands), m) !=
         std::end(kShortCommands);
}

}  // namespace

void Programmer::executeCommand(std::string_view line, std::uint64_t t) {
  std::string mnemonic(line.substr(0, std::min<std::size_t>(2, line.size())));
  // toupper is undefined for negative values other than EOF, so a received byte above 7F has to
  // pass through unsigned char first.
  for (char& c : mnemonic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string_view rest = line.size() > 2 ? line.substr(2) : std::string_view{};
  const auto fields = splitFields(rest);
  std::vector<std::uint32_t> p;

  for (const auto& op : kOperations) {
    if (op.text != mnemonic) continue;
    // The same number serves as least and most, so the count must match exactly: "BL0,7FFF" gives
    // p = {0, 7FFF}, while "BL0" is a command error.
    if (!hexFields(fields, op.fields, op.fields, p)) return emitStatus(status::kCommandError, t);
    return startOperation(op.kind, p, t);
  }
  if (mnemonic == "ON") return emitStatus(status::kDone, t);
  if (mnemonic == "VR") return emit("00:" + options_.romVersion, t);
  // Gets the raw text rather than the fields, because deviceStatus compares it as a character:
  // "US00" is not "US0".
  if (mnemonic == "US") return deviceStatus(rest, t);
  if (mnemonic == "TS") return selectDevice(fields, t);
  if (mnemonic == "BS") {
    // The start is limited to 20 bits, which is what the five digits of the US2 answer can show.
    if (!hexFields(fields, 1, 1, p) || p[0] > 0xFFFFF) return emitStatus(status::kCommandError, t);
    memory_.bufferStart = p[0];
    return emitStatus(status::kDone, t);
  }
  if (mnemonic == "TW") {
    if (!hexFields(fields, 1, 1, p) || p[0] > 1) return emitStatus(status::kCommandError, t);
    memory_.bufferType = static_cast<std::uint8_t>(p[0]);
    return emitStatus(status::kDone, t);
  }
  if (mnemonic == "ER") {
    // Either no field, for the whole chip, or two for a range. A single field lies within the
    // limits given to hexFields and has to be refused separately.
    if (!hexFields(fields, 0, 2, p) || p.size() == 1) return emitStatus(status::kCommandError, t);
    return startOperation(p.empty() ? OperationKind::ChipErase : OperationKind::Erase, p, t);
  }
  if (mnemonic == "BE") {
    if (!hexFields(fields, 2, 2, p) || p[1] > 0xFF) return emitStatus(status::kCommandError, t);
    // Tested before the write, as p[0] can be any 32-bit number and indexes the buffer directly.
    if (p[0] >= kBufferSize) return emitStatus(status::kOutsideBuffer, t);
    memory_.buffer[p[0]] = static_cast<std::uint8_t>(p[1]);
    return emitStatus(status::kDone, t);
  }
  if (mnemonic == "SB" || mnemonic == "SH" || mnemonic == "SS")
    return startSave(mnemonic[1], fields, t);
  if (mnemonic == "LH" || mnemonic == "LS" || mnemonic == "LB")
    return startLoad(mnemonic[1], fields, t);
  if (mnemonic == "ES" || mnemonic == "EE") {
    if (!fields.empty()) return emitStatus(status::kCommandError, t);
    memory_.switchEraser(mnemonic == "ES", t);
    return emitStatus(status::kDone, t);
  }
  if (mnemonic == "BP") {
    std::uint32_t baud = 0;
    // The speed is read as decimal, unlike most parameters: "BP9600" means 9600 baud.
    if (fields.size() != 1 || !parseField(fields[0], baud, 10) || !isLineSpeed(baud)) {
      return emitStatus(status::kCommandError, t);
    }
    emitStatus(status::kDone, t);  // answered at the old speed
    serial_.changeSpeedAfterOutput(baud);
    return;
  }
  if (mnemonic == "OF") return;  // off line: nothing is answered
  // Reached by unknown mnemonics and by lines of a single character, which match nothing above.
  emitStatus(status::kCommandError, t);
}

void Programmer::startOperation(OperationKind kind, const std::vector<std::uint32_t>& p,
                                std::uint64_t t) {
  // The check comes before any change of state, so a refused operation leaves the programmer in
  // command mode with just the status as its answer.
  const std::uint8_t check = runner_.check(kind, p);
  if (check != status::kDone) return emitStatus(check, t);
  runner_.start(kind, p, t);
  mode_ = Mode::Operation;
  // Gives the operation its first run at the time of the command; the later ones come from
  // advance() as time goes on.
  runOperation(t);
}

// US0: the selected part, US1: its last address, US2: the buffer setup.
void Programmer::deviceStatus(std::string_view which, std::uint64_t t) {
  const CatalogueDevice* selected = memory_.selected;
  if (which == "0") {
    if (selected == nullptr) return emit("00:-", t);
    std::string answer = format("00:%02X,", selected->number);
    answer += memory_.makerName + "," + memory_.deviceName + ",";
    answer += format("%02X,%u", static_cast<std::uint32_t>(selected->deviceClass),
                     selected->wordWide ? 1u : 0u);
    return emit(answer, t);
  }
  if (which == "1") {
    // With no part selected the answer is still well formed, with last address 00000.
    return emit(format("00:%05X", selected != nullptr ? lastAddressOf(*selected) : 0u), t);
  }
  if (which == "2") {
    return emit(format("00:%05X,%u", memory_.bufferStart, memory_.bufferType), t);
  }
  emitStatus(status::kCommandError, t);
}

// TS<number>[,<maker>,<part>]: the part is known by its number; the names, when the PC sends
// them, are kept for US0.  Selecting another part than the chip in the socket stands for the
// user putting a blank chip of that part in.
void Programmer::selectDevice(const std::vector<std::string_view>& fields, std::uint64_t t) {
  std::uint32_t number = 0;
  // The names come as a pair or not at all, so two fields are an error. The limit of FF keeps the
  // cast below from cutting the number: 101 would otherwise select part 01.
  if (fields.empty() || fields.size() == 2 || fields.size() > 3 ||
      !parseField(fields[0], number, 16) || number > 0xFF) {
    return emitStatus(status::kCommandError, t);
  }
  const auto* device = findDeviceByNumber(static_cast<std::uint8_t>(number));
  if (device == nullptr) return emitStatus(status::kUnsupported, t);
  memory_.selected = device;
  // Selecting the part already in the socket must not reach insertChip, which refills all cells
  // with ones and would lose the chip's contents.
  if (memory_.chip.type != device) insertChip(*device);
  memory_.makerName = fields.size() == 3 ? trimBlanks(fields[1], 14) : std::string("-");
  memory_.deviceName = fields.size() == 3 ? trimBlanks(fields[2], 11) : std::string(device->name);
  // A name of nothing but blanks is empty after trimming, so the defaults are applied a second
  // time.
  if (memory_.makerName.empty()) memory_.makerName = "-";
  if (memory_.deviceName.empty()) memory_.deviceName = std::string(device->name);
  emit(format("00:%05X", lastAddressOf(*device)), t);
}

// LH<offset>, LS<offset>, LB<length>[,<offset>]: "01" and then the records or bytes.  A file
// address less the offset is the buffer address.
void Programmer::startLoad(char kind, const std::vector<std::string_view>& fields,
                           std::uint64_t t) {
  std::vector<std::uint32_t> p;
  if (kind == 'B') {
    std::uint32_t length = 0, offset = 0;
    // The length is decimal and the offset hexadecimal: "LB256,80" announces 256 bytes, skips the
    // first 128 and stores the other 128.
    if (fields.empty() || fields.size() > 2 || !parseField(fields[0], length, 10) || length == 0 ||
        (fields.size() == 2 && !parseField(fields[1], offset, 16))) {
      return emitStatus(status::kCommandError, t);
    }
    // The first test keeps the unsigned subtraction from wrapping; the second makes sure that what
    // is left after the skipped bytes fits the buffer.
    if (offset >= length || length - offset > kBufferSize) {
      return emitStatus(status::kOutsideBuffer, t);
    }
    // Counts the bytes on the line, the skipped ones included, since the PC sends the whole file.
    load_.remaining = length;
    load_.index = 0;
    load_.offset = offset;
    // The silence is measured from the command on, so a PC that never sends a first byte is given
    // up as well.
    load_.lastByteUs = t;
    load_.lastByteWasEsc = false;
  } else {
    if (!hexFields(fields, 0, 1, p)) return emitStatus(status::kCommandError, t);
    load_.offset = p.empty() ? 0 : p[0];
    // Forgets the extended address of an earlier load, which would otherwise shift the data of
    // this one.
    load_.base = 0;
    load_.segmented = false;
  }
  load_.kind = kind;
  emitStatus(status::kReady, t);
  mode_ = kind == 'B' ? Mode::BinaryLoad : Mode::TextLoad;
}

// Bytes stored before an error stay in the buffer; nothing is rolled back.
void Programmer::finishLoad(std::uint8_t value, std::uint64_t t) {
  mode_ = Mode::Command;
  emitStatus(value, t);
}

void Programmer::textLoadLine(std::string_view line, std::uint64_t t) {
  if (line.empty()) return;  // blank lines of a file carry nothing
  // The digit after S is what separates a record such as "S1..." from the commands SB, SH and SS.
  const bool isRecord = load_.kind == 'H' ? line[0] == ':'
                                          : line.size() >= 2 && line[0] == 'S' &&
                                                std::isdigit(static_cast<unsigned char>(line[1]));
  if (!isRecord) {
    if (isCommandLine(line)) {
      // A PC that gave the load up talks to us again: the load ends without an answer.
      mode_ = Mode::Command;
      // The line goes through commandFaults here because lineComplete does so only for lines
      // received in command mode. The mode is reset beforehand, as the command may set a new one.
      if (!commandFaults(line, t)) executeCommand(line, t);
      return;
    }
    return finishLoad(status::kRecordFormat, t);
  }
  ++recordCount_;
  bool injected = false;
  for (const SimFault& fault : options_.faults) {
    // The loop does not stop at the first hit: faultFires may draw a random number, so each
    // checksum fault gets its turn for every record.
    if (fault.kind == SimFaultKind::Checksum && faultFires(fault, recordCount_)) injected = true;
  }
  TextRecord record;
  const RecordStatus decoded =
      load_.kind == 'H' ? decodeIntelHexRecord(line, record) : decodeSRecord(line, record);
  // An injected fault wins over the decoder's verdict, so it is answered as a checksum error even
  // if the record is malformed.
  if (injected || decoded == RecordStatus::Checksum) return finishLoad(status::kChecksum, t);
  if (decoded == RecordStatus::Format) return finishLoad(status::kRecordFormat, t);
  const std::uint8_t result = storeRecord(record);
  // A stored record is not answered; the PC hears again only at the end record or at an error.
  if (result != status::kReady) finishLoad(result, t);
}

// Stores a decoded record; kReady to go on, kDone at the end record, or an error status.
std::uint8_t Programmer::storeRecord(const TextRecord& record) {
  if (load_.kind == 'H') {
    switch (record.type) {
      case 0:
        for (std::size_t i = 0; i < record.data.size(); ++i) {
          // With base 10000 and record address FFFF, the second byte has low = 10000: in a
          // segmented load it goes to 10000, in a linear one to 20000.
          const std::uint32_t low = record.address + static_cast<std::uint32_t>(i);
          // Segment addresses wrap inside their 64 KB; linear ones run on.
          const std::uint64_t address =
              load_.segmented ? load_.base + (low & 0xFFFF) : std::uint64_t{load_.base} + low;
          if (const auto s = storeAt(address, record.data[i]); s != status::kReady) return s;
        }
        return status::kReady;
      case 1:
        return status::kDone;
      case 2:
        // The two bytes are a paragraph number, high byte first: 12 34 gives base 12340.
        load_.base = ((std::uint32_t{record.data[0]} << 8) | record.data[1]) << 4;
        load_.segmented = true;
        return status::kReady;
      case 4:
        // The two bytes are the upper half of a 32-bit address: 00 01 gives base 10000. The flag
        // is cleared so that a segment record earlier in the file no longer causes wrapping.
        load_.base = ((std::uint32_t{record.data[0]} << 8) | record.data[1]) << 16;
        load_.segmented = false;
        return status::kReady;
      default:
        return status::kReady;  // start addresses mean nothing to a programmer
    }
  }
  if (record.type >= 7) return status::kDone;
  if (record.type < 1 || record.type > 3) return status::kReady;  // header, counts
  for (std::size_t i = 0; i < record.data.size(); ++i) {
    // Added in 64 bits, so a record running past FFFFFFFF ends up outside the buffer instead of
    // wrapping to address 0.
    const auto s = storeAt(std::uint64_t{record.address} + i, record.data[i]);
    if (s != status::kReady) return s;
  }
  return status::kReady;
}

std::uint8_t Programmer::storeAt(std::uint64_t fileAddress, std::uint8_t byte) {
  // The first comparison guards the subtraction, which is unsigned. With offset 8000, file address
  // 8010 lands at buffer address 10, and 7FFF is outside.
  if (fileAddress < load_.offset || fileAddress - load_.offset >= kBufferSize) {
    return status::kOutsideBuffer;
  }
  memory_.buffer[static_cast<std::size_t>(fileAddress - load_.offset)] = byte;
  return status::kReady;
}

void Programmer::binaryLoadByte(std::uint8_t byte, std::uint64_t t) {
  // Bytes before the offset are counted but not stored: with offset 80, byte 128 of the file is
  // the first to be kept, at buffer address 0. startLoad has already made sure that the last one
  // fits.
  if (load_.index >= load_.offset) memory_.buffer[load_.index - load_.offset] = byte;
  ++load_.index;
  load_.lastByteUs = t;
  // ESC is valid data here, so it is stored like any other byte and only remembered; the silence
  // after it decides whether it was a break.
  load_.lastByteWasEsc = byte == kEsc;
  // The count is checked straight away, so an ESC as the very last byte completes the load and is
  // not taken for a break.
  if (--load_.remaining == 0) finishLoad(status::kDone, t);
}

// SB<start>,<end>: the raw bytes; SH/SS<start>,<end>,<offset>: records for file addresses of
// buffer address plus offset.  A range outside the buffer RAM is answered by "13" alone.
void Programmer::startSave(char kind, const std::vector<std::string_view>& fields,
                           std::uint64_t t) {
  std::vector<std::uint32_t> p;
  const std::size_t count = kind == 'B' ? 2 : 3;
  if (!hexFields(fields, kind == 'B' ? 2 : 2, count, p)) {
    return emitStatus(status::kCommandError, t);
  }
  // The end address is included in the range, so it must itself lie in the buffer; equal addresses
  // save one byte.
  if (p[0] > p[1] || p[1] >= kBufferSize) return emitStatus(status::kOutsideBuffer, t);
  // The stream is drawn from the buffer RAM as it goes out: nothing changes the buffer while a
  // save runs (every byte but ESC is ignored, and a power cycle ends the save).
  const std::span<const std::uint8_t> bytes(memory_.buffer.data() + p[0], p[1] - p[0] + 1);
  textSave_ = kind != 'B';
  if (kind == 'B') {
    return emitStream(
        [bytes, sent = std::size_t{0}](std::string& out) mutable {
          if (sent == bytes.size()) return false;
          // Hands out a limited piece per call; sent lives in the closure and marks where the next
          // call goes on.
          const std::size_t n = std::min(bytes.size() - sent, SerialSide::kStreamAhead);
          out.append(reinterpret_cast<const char*>(bytes.data() + sent), n);
          sent += n;
          return true;
        },
        t);
  }
  const std::uint32_t offset = p.size() == 3 ? p[2] : 0;
  // The encoder starts at the file address: buffer address 100 with offset 8000 yields records
  // from 8100 on.
  RecordEncoder encoder(kind == 'H' ? RecordKind::IntelHex : RecordKind::MotorolaS, bytes,
                        p[0] + offset);
  emitStream(
      [encoder, line = std::string()](std::string& out) mutable {
        if (!encoder.next(line)) return false;
        out += line;
        out += "\r\n";
        return true;
      },
      t);
}

}  // namespace kvr7::sim
