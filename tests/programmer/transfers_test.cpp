#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "programmer/record_codecs.h"
#include "sim_wire.h"

namespace kvr7::test {
namespace {

using sim::RecordStatus;
using sim::TextRecord;

// Since 7 is odd, the values repeat only after 256 bytes, so a block that lands a few bytes off
// does not compare equal.
std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return v;
}

TEST(RecordCodecs, DecodeTable) {
  struct Case {
    const char* line;
    bool intel;
    RecordStatus result;
    int type;
    std::uint32_t address;
    std::size_t bytes;
  };
  // Where Format is expected for a type or a count, the checksum is correct, so that field alone
  // causes the refusal: in ":00000006FA", 06 + FA gives 00 in the low byte. The zeros in failing
  // rows are fillers that are not compared.
  static const Case kCases[] = {
      {":0300300002337A1E", true, RecordStatus::Ok, 0, 0x30, 3},
      {":0300300002337A1F", true, RecordStatus::Checksum, 0, 0, 0},
      {":00000001FF\r", true, RecordStatus::Ok, 1, 0, 0},
      {":020000040001F9", true, RecordStatus::Ok, 4, 0, 2},
      {":020000021000EC", true, RecordStatus::Ok, 2, 0, 2},
      {":0300300002337A", true, RecordStatus::Format, 0, 0, 0},    // short
      {":03003000G2337A1E", true, RecordStatus::Format, 0, 0, 0},  // not hex
      {":00000006FA", true, RecordStatus::Format, 0, 0, 0},        // no such type
      {"S1130000285F245F2212226A000424290008237C2A", false, RecordStatus::Ok, 1, 0, 16},
      {"S1130000285F245F2212226A000424290008237C2B", false, RecordStatus::Checksum, 0, 0, 0},
      {"S208010000112233444C", false, RecordStatus::Ok, 2, 0x10000, 4},
      {"S3050001234591", false, RecordStatus::Ok, 3, 0x12345, 0},
      {"S9030000FC", false, RecordStatus::Ok, 9, 0, 0},
      {"S4030000FC", false, RecordStatus::Format, 0, 0, 0},
      {"S1020000FD", false, RecordStatus::Format, 0, 0, 0},  // count too small for the address
  };
  for (const auto& c : kCases) {
    TextRecord r;
    const auto result =
        c.intel ? sim::decodeIntelHexRecord(c.line, r) : sim::decodeSRecord(c.line, r);
    EXPECT_EQ(result, c.result) << c.line;
    if (result != RecordStatus::Ok) continue;
    EXPECT_EQ(r.type, c.type) << c.line;
    EXPECT_EQ(r.address, c.address) << c.line;
    EXPECT_EQ(r.data.size(), c.bytes) << c.line;
  }
}

TEST(RecordCodecs, IntelHexSplitsAt64KAndAddsExtendedAddresses) {
  const auto bytes = pattern(40, 1);
  // The 40 bytes split as 16 up to 0x2FFFF, then 16 and 8 from 0x30000. With an extended address
  // before each 64 KB part and the end record, that makes six lines.
  const auto lines = sim::encodeIntelHex(bytes, 0x2FFF0);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], ":020000040002F8");
  EXPECT_EQ(lines[1].substr(0, 9), ":10FFF000");
  EXPECT_EQ(lines[2], ":020000040003F7");
  EXPECT_EQ(lines[3].substr(0, 9), ":10000000");
  EXPECT_EQ(lines[4].substr(0, 9), ":08001000");
  EXPECT_EQ(lines[5], ":00000001FF");
}

TEST(RecordCodecs, SRecordTypeFollowsTheLastAddress) {
  struct Case {
    std::uint32_t address;
    const char* data;
    const char* end;
  };
  static const Case kCases[] = {{0xFFF0, "S1", "S9"}, {0xFFF8, "S2", "S8"}, {0xFFFFF8, "S3", "S7"}};
  for (const auto& c : kCases) {
    const auto lines = sim::encodeSRecords(pattern(16, 0), c.address);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "S0030000FC");
    EXPECT_EQ(lines[1].substr(0, 2), c.data);
    EXPECT_EQ(lines.back().substr(0, 2), c.end);
    for (const auto& l : lines) {
      TextRecord r;
      EXPECT_EQ(sim::decodeSRecord(l, r), RecordStatus::Ok) << l;
    }
  }
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// Save a range as records, clear the buffer, load the records back: the same bytes return, at
// the same place, whatever the offset.
TEST(Transfers, TextSaveAndLoadRoundTrip) {
  struct Case {
    char kind;
    std::uint32_t start, end, offset;
    const char* firstRecord;
  };
  // Record addresses are the buffer address plus the offset, modulo 2^32: 0x7FF00 + 0xFFF80000
  // gives 0xFFFFFF00, hence the extended address beginning FFF. The ranges from 0xFFF8 cross a 64
  // KB border.
  static const Case kCases[] = {
      {'H', 0x0, 0x3F, 0x0, ":10000000"},
      {'H', 0xFFF8, 0x10010, 0x0, ":08FFF800"},
      {'H', 0x7FF00, 0x7FFFF, 0xFFF80000, ":02000004FFF"},
      {'S', 0x0, 0x3F, 0x0, "S1130000"},
      {'S', 0xFFF8, 0x10010, 0x8000, "S2"},
      {'S', 0x7FF00, 0x7FFFF, 0x10000000, "S3"},
  };
  for (const auto& c : kCases) {
    SimWire wire;
    auto& ram = wire.programmer().bufferRam();
    const auto data = pattern(c.end - c.start + 1, c.start & 0xFF);
    std::copy(data.begin(), data.end(), ram.begin() + c.start);
    char command[64];
    std::snprintf(command, sizeof command, "S%c%X,%X,%X\r\n", c.kind, c.start, c.end, c.offset);
    wire.send(command);
    const auto saved = lines(wire.collect(50));
    ASSERT_GE(saved.size(), 2u) << command;
    // An S save opens with its S0 header, so the first data record is the second line there.
    EXPECT_EQ(saved[c.kind == 'S' ? 1 : 0].substr(0, std::strlen(c.firstRecord)), c.firstRecord)
        << command;
    // Without clearing, the comparison below would pass on the bytes left from before the save.
    ASSERT_EQ(wire.ask("CL"), "00");
    std::snprintf(command, sizeof command, "L%c%X", c.kind, c.offset);
    ASSERT_EQ(wire.ask(command), "01");
    for (std::size_t i = 0; i < saved.size(); ++i) {
      // HEX lines go with LF alone, S lines with CR LF, as the PC sends them.
      wire.send(saved[i] + (c.kind == 'H' ? "\n" : "\r\n"));
      // The load must stay silent until its end record. collect(0) reads what has arrived without
      // moving the clock.
      if (i + 1 < saved.size()) {
        ASSERT_EQ(wire.collect(0), "") << saved[i];
      }
    }
    EXPECT_EQ(wire.answer(), "00") << command;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), ram.begin() + c.start)) << command;
    // The byte after the range must still be blank. When the range ends at the top of the buffer
    // there is none, so byte 0 is looked at instead.
    EXPECT_EQ(ram[c.end + 1 < sim::kBufferSize ? c.end + 1 : 0], 0xFF) << command;
  }
}

TEST(Transfers, LoadStopsOnTheFirstBadRecord) {
  struct Case {
    const char* command;
    std::vector<std::string> records;
    const char* answer;
  };
  const Case kCases[] = {
      {"LH0", {":0100000011EE", ":0100010022DB", ":0100020033C9"}, "30"},
      {"LH0", {":0100000011EE", "garbage"}, "31"},
      {"LH0", {":020000040008F2", ":0100000011EE"}, "13"},  // 0x80000: past the buffer RAM
      {"LH100", {":0100000011EE"}, "13"},                   // below the offset
      {"LS0", {"S1040000112A", "S1040001112A"}, "30"},
  };
  for (const auto& c : kCases) {
    SimWire wire;
    ASSERT_EQ(wire.ask(c.command), "01");
    std::string got;
    for (const auto& r : c.records) {
      wire.send(r + "\n");
      // Sending stops at the first answer, since anything sent after it would be taken as a
      // command.
      got = wire.collect(0);
      if (!got.empty()) break;
    }
    EXPECT_EQ(got, std::string(c.answer) + "\r\n") << c.records.back();
    EXPECT_EQ(wire.ask("ON"), "00");  // back in command mode
  }
}

TEST(Transfers, SegmentAddressesAndBlankLines) {
  SimWire wire;
  ASSERT_EQ(wire.ask("LH0"), "01");
  // Segment 0x1000 gives base 0x10000. The two bytes start at offset FFFF, so the second wraps to
  // offset 0, and the empty lines between the records draw no answer.
  wire.send(":020000021000EC\n\n:02FFFF00AABB9B\n:00000001FF\n");
  EXPECT_EQ(wire.answer(), "00");
  const auto& ram = wire.programmer().bufferRam();
  EXPECT_EQ(ram[0x1FFFF], 0xAA);
  EXPECT_EQ(ram[0x10000], 0xBB);  // a segment wraps inside its 64 KB
}

TEST(Transfers, BinaryLoadAndSave) {
  SimWire wire;
  const auto data = pattern(300, 3);
  // The count is decimal and the offset hexadecimal: the first 0x100 of the 300 bytes are dropped
  // and the other 44 land at 0 to 0x2B.
  ASSERT_EQ(wire.ask("LB300,100"), "01");
  wire.send(std::string(data.begin(), data.end()));
  EXPECT_EQ(wire.answer(), "00");
  const auto& ram = wire.programmer().bufferRam();
  EXPECT_TRUE(std::equal(data.begin() + 0x100, data.end(), ram.begin()));
  EXPECT_EQ(ram[300 - 0x100], 0xFF);
  wire.send("SB0,2B\r\n");
  EXPECT_EQ(wire.collect(10), std::string(data.begin() + 0x100, data.end()));
}

TEST(Transfers, EscBreaksSavesAndBinaryLoads) {
  // Realistic timing keeps the save running long enough for ESC to arrive in the middle of it.
  SimWire wire(simOptions("timing=realistic"));
  wire.send("SB0,FFFF\r\n");
  const std::string first = wire.collect(100);
  EXPECT_GT(first.size(), 50u);
  wire.send("\x1B");
  // Searched for rather than compared, because data bytes may still come before the answer.
  EXPECT_NE(wire.collect(100).find("34\r\n"), std::string::npos);
  EXPECT_EQ(wire.collect(500), "");  // the rest of the range is not sent
  // A binary load takes ESC as data unless the line then stays quiet.
  ASSERT_EQ(wire.ask("LB10"), "01");
  // The literal is split because a hex escape takes every hex digit that follows it, so "\x1B12"
  // would be read as one character.
  wire.send(
      "\x1B"
      "12");
  EXPECT_EQ(wire.collect(600), "");
  // This ESC is the last byte before a silence, so it ends the load, still short of its ten bytes.
  // The earlier one was followed by more data and counted as data.
  wire.send("\x1B");
  EXPECT_EQ(wire.answer(700), "34");
  EXPECT_EQ(wire.ask("ON"), "00");
}

// ESC in the middle of a record of a text save: the record is finished and "34" follows on a
// line of its own, so a PC that reads the answer by lines sees it (it came straight after the
// half record before, on the same line, and the PC waited out ten time-outs for it).
TEST(Transfers, EscDuringATextSaveIsAnsweredOnALineOfItsOwn) {
  for (const char* command : {"SH0,FFFF,0\r\n", "SS0,FFFF,0\r\n"}) {
    SCOPED_TRACE(command);
    SimWire wire(simOptions("timing=realistic"));
    wire.send(command);
    std::string got = wire.collect(100);
    ASSERT_GT(got.size(), 50u);
    ASSERT_NE(got.back(), '\n');  // mid-record at 9600 baud
    wire.send("\x1B");
    got += wire.collect(200);
    EXPECT_EQ(wire.collect(300), "");
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got.substr(got.size() - 4), "34\r\n");
    std::istringstream lines(got.substr(0, got.size() - 4));
    std::string line;
    while (std::getline(lines, line)) {
      // The length its count field gives, with the CR: ":" count address type data sum, or "S"
      // type count (address, data, sum).
      ASSERT_GE(line.size(), 4u) << line;
      const auto count =
          static_cast<std::size_t>(std::stoul(line.substr(line[0] == ':' ? 1 : 2, 2), nullptr, 16));
      EXPECT_EQ(line.size(), line[0] == ':' ? 1 + 2 + 4 + 2 + 2 * count + 2 + 1 : 4 + 2 * count + 1)
          << "a record cut short: " << line;
    }
  }
}

TEST(Transfers, RtsPausesASave) {
  SimWire wire;
  wire.send("SB0,FFF\r\n");
  std::string got;
  // Takes at most 100 of the 4096 bytes, so that most of the save is still to come when the line
  // is paused.
  for (int b; got.size() < 100 && (b = wire.line.readByte()) >= 0;) got.push_back(char(b));
  wire.line.setModemControl(true, false);
  EXPECT_EQ(wire.collect(50), "");
  wire.line.setModemControl(true, true);
  got += wire.collect(10);
  // The total shows that the pause neither lost nor added bytes.
  EXPECT_EQ(got.size(), 0x1000u);
}

}  // namespace
}  // namespace kvr7::test
