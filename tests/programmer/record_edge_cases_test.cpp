// The programmer's record decoder and encoder at their limits, and text loads and saves at the
// line: the longest records, the shortest, every type a file may hold, line shapes, the ends of
// the buffer RAM.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "programmer/record_codecs.h"
#include "sim_wire.h"

namespace kvr7::test {
namespace {

using sim::RecordStatus;
using sim::TextRecord;

// Counts up from first and wraps after 0xFF, so a byte that is lost or out of place changes the
// comparison.
std::vector<std::uint8_t> run(std::size_t n, std::uint8_t first) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
  return v;
}

// A record from its bytes (count .. last data byte) with the checksum of its kind appended.
std::string withSum(char mark, const std::string& head, const std::vector<std::uint8_t>& bytes,
                    bool lower = false) {
  // The sum covers bytes but not head, because the type digit of an S record is not part of its
  // checksum.
  unsigned sum = 0;
  std::string line(1, mark);
  line += head;
  for (const auto b : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, lower ? "%02x" : "%02X", b);
    line += pair;
    sum += b;
  }
  char pair[3];
  // Intel HEX takes the two's complement of the sum, S records the one's complement. Bytes 00 00
  // 00 01 give FF, as in ":00000001FF"; bytes 03 00 00 give FC, as in "S9030000FC". The outer mask
  // turns the 0x100 of a zero sum into 00.
  const unsigned check = mark == ':' ? (0x100u - (sum & 0xFFu)) & 0xFFu : ~sum & 0xFFu;
  std::snprintf(pair, sizeof pair, lower ? "%02x" : "%02X", check);
  return line + pair;
}

// The first vector is taken by value, so the caller's own copy stays as it was.
std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Intel HEX: count, address, type, data.
std::string ihex(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data,
                 bool lower = false) {
  // The count field is one byte, so data may hold 255 bytes at most. The address goes in high byte
  // first.
  return withSum(
      ':', "",
      concat({static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
              static_cast<std::uint8_t>(address & 0xFF), type},
             data),
      lower);
}

// S record of type t with addressBytes of address.
std::string srec(int type, std::uint32_t address, const std::vector<std::uint8_t>& data,
                 bool lower = false) {
  // Types 2, 6 and 8 have three address bytes, 3 and 7 have four, the others two.
  const int addressBytes =
      type == 2 || type == 6 || type == 8 ? 3 : (type == 3 || type == 7 ? 4 : 2);
  // The count covers address, data and checksum: 16 bytes in an S1 record give 16 + 2 + 1 = 0x13.
  // As it must fit in one byte, S1 can carry 252 data bytes and S3 250.
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(data.size() + addressBytes + 1)};
  for (int i = addressBytes - 1; i >= 0; --i) {
    bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  }
  return withSum('S', std::string(1, static_cast<char>('0' + type)), concat(bytes, data), lower);
}

TEST(RecordCodecEdges, DecodeAtTheLimits) {
  struct Case {
    const char* name;
    std::string line;
    RecordStatus result;
    int type;
    std::uint32_t address;
    std::size_t bytes;
  };
  // Index 2 is the low digit of the count, after the colon and the high digit. The checksum is
  // left as it was.
  std::string corruptCount = ihex(0, 0x10, run(4, 1));
  corruptCount[2] = '5';  // count 05 with four data bytes
  // Rows built by ihex() or srec() have a correct checksum, so where such a record is refused
  // unaltered, as for the one-byte 02 record, the reason is its length. The same goes for
  // "S304000000FB": count 4 has no room for four address bytes and a checksum.
  const Case cases[] = {
      {"hex 255 data bytes", ihex(0, 0xFF00, run(255, 0)), RecordStatus::Ok, 0, 0xFF00, 255},
      {"hex no data bytes", ihex(0, 0x1234, {}), RecordStatus::Ok, 0, 0x1234, 0},
      {"hex lower case", ihex(0, 0xABCD, run(8, 0xA0), true), RecordStatus::Ok, 0, 0xABCD, 8},
      {"hex trailing blanks and CR", ihex(0, 0, run(2, 0)) + "  \r", RecordStatus::Ok, 0, 0, 2},
      {"hex 02 segment", ihex(2, 0, {0xF0, 0x00}), RecordStatus::Ok, 2, 0, 2},
      {"hex 03 start segment", ihex(3, 0, run(4, 0)), RecordStatus::Ok, 3, 0, 4},
      {"hex 04 linear", ihex(4, 0, {0xFF, 0xFF}), RecordStatus::Ok, 4, 0, 2},
      {"hex 05 start linear", ihex(5, 0, run(4, 0)), RecordStatus::Ok, 5, 0, 4},
      {"hex count larger than the data", corruptCount, RecordStatus::Format, 0, 0, 0},
      {"hex odd digit count", ihex(0, 0, run(2, 0)) + "0", RecordStatus::Format, 0, 0, 0},
      {"hex end record with data", ihex(1, 0, {0}), RecordStatus::Format, 0, 0, 0},
      {"hex 02 of one byte", ihex(2, 0, {0x10}), RecordStatus::Format, 0, 0, 0},
      {"hex 04 of three bytes", ihex(4, 0, run(3, 0)), RecordStatus::Format, 0, 0, 0},
      {"hex 05 of two bytes", ihex(5, 0, run(2, 0)), RecordStatus::Format, 0, 0, 0},
      {"hex mark alone", ":", RecordStatus::Format, 0, 0, 0},
      {"S1 count FF", srec(1, 0x0100, run(252, 0)), RecordStatus::Ok, 1, 0x0100, 252},
      {"S3 count FF", srec(3, 0x7FF00, run(250, 0)), RecordStatus::Ok, 3, 0x7FF00, 250},
      {"S0 header text", srec(0, 0, {'H', 'D', 'R'}), RecordStatus::Ok, 0, 0, 3},
      {"S5 count", srec(5, 0x0003, {}), RecordStatus::Ok, 5, 3, 0},
      {"S6 count", srec(6, 0x010000, {}), RecordStatus::Ok, 6, 0x10000, 0},
      {"S2 lower case", srec(2, 0xABCDE, run(4, 0xE0), true), RecordStatus::Ok, 2, 0xABCDE, 4},
      {"S7 end with address", srec(7, 0x12345678, {}), RecordStatus::Ok, 7, 0x12345678, 0},
      {"S8 end", srec(8, 0, {}), RecordStatus::Ok, 8, 0, 0},
      {"S3 count one short of its address", "S304000000FB", RecordStatus::Format, 0, 0, 0},
      {"S mark alone", "S", RecordStatus::Format, 0, 0, 0},
      {"S type letter", "SA030000FC", RecordStatus::Format, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TextRecord r;
    // The first character picks the decoder, so one table serves both formats.
    const auto result =
        c.line[0] == ':' ? sim::decodeIntelHexRecord(c.line, r) : sim::decodeSRecord(c.line, r);
    EXPECT_EQ(result, c.result) << c.name << ": " << c.line;
    // A refused line has no fields to compare, and the zeros in those rows are not checked.
    if (result != RecordStatus::Ok || c.result != RecordStatus::Ok) continue;
    EXPECT_EQ(r.type, c.type) << c.name;
    EXPECT_EQ(r.address, c.address) << c.name;
    EXPECT_EQ(r.data.size(), c.bytes) << c.name;
  }
}

// The records of an encoding in short: "04:0007" for an extended address, "00:FFF0/16" for data,
// "01" for the end; "S2:00FFF8/16", "S0", "S8" for S records.
std::string layout(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += ' ';
    if (l[0] == ':') {
      // A HEX line has its count at index 1, the address at 3, the type at 7 and the data at 9.
      // The four data digits of an 04 record are the upper half of the address.
      const std::string type = l.substr(7, 2);
      const auto count = std::stoul(l.substr(1, 2), nullptr, 16);
      out += type;
      if (type == "04") out += ":" + l.substr(9, 4);
      if (type == "00") out += ":" + l.substr(3, 4) + "/" + std::to_string(count);
    } else {
      const int type = l[1] - '0';
      const std::size_t digits = type == 2 || type == 8 ? 6 : (type == 3 || type == 7 ? 8 : 4);
      const auto count = std::stoul(l.substr(2, 2), nullptr, 16);
      out += l.substr(0, 2);
      if (type >= 1 && type <= 3) {
        // Takes the address bytes and the checksum off the count. An S2 record with count 0x14 has
        // 20 - 3 - 1 = 16 data bytes.
        out += ":" + l.substr(4, digits) + "/" + std::to_string(count - digits / 2 - 1);
      }
    }
  }
  return out;
}

TEST(RecordCodecEdges, EncodedLayout) {
  struct Case {
    const char* name;
    bool intel;
    std::size_t size;
    std::uint32_t fileAddress;
    std::size_t perRecord;
    const char* layout;
  };
  // HEX records may not cross 64 KB: from FF10 there is room for 240 bytes, and the other 60 of
  // the 300 follow a new 04 record. For S records the last address picks one type for the whole
  // file: 16 bytes from FFF0 end at FFFF and fit S1, a 17th reaches 10000 and makes them all S2. A
  // request for 255 bytes per S3 record is cut to the 250 the count allows.
  const Case cases[] = {
      {"hex one byte at the top of 4 GB", true, 1, 0xFFFFFFFF, 16, "04:FFFF 00:FFFF/1 01"},
      {"hex longest records stop at 64 KB", true, 300, 0xFF10, 255,
       "00:FF10/240 04:0001 00:0000/60 01"},
      {"hex starting on 64 KB", true, 17, 0x70000, 16, "04:0007 00:0000/16 00:0010/1 01"},
      {"hex ending on 64 KB", true, 32, 0x6FFE0, 16, "04:0006 00:FFE0/16 00:FFF0/16 01"},
      {"hex nothing", true, 0, 0x12345, 16, "01"},
      {"S1 up to 0xFFFF", false, 16, 0xFFF0, 16, "S0 S1:FFF0/16 S9"},
      {"S2 from 0x10000 on", false, 17, 0xFFF0, 16, "S0 S2:00FFF0/16 S2:010000/1 S8"},
      {"S3 longest records", false, 251, 0x01000000, 255, "S0 S3:01000000/250 S3:010000FA/1 S7"},
      {"S2 up to 0xFFFFFF", false, 1, 0xFFFFFF, 16, "S0 S2:FFFFFF/1 S8"},
  };
  for (const auto& c : cases) {
    const auto bytes = run(c.size, 0x20);
    const auto lines = c.intel ? sim::encodeIntelHex(bytes, c.fileAddress, c.perRecord)
                               : sim::encodeSRecords(bytes, c.fileAddress, c.perRecord);
    EXPECT_EQ(layout(lines), c.layout) << c.name;
    // Every line the encoder writes is one its own decoder takes back, data in order.
    std::vector<std::uint8_t> data;
    for (const auto& l : lines) {
      TextRecord r;
      // ASSERT and not EXPECT, since a record that was not decoded has nothing to add to data.
      ASSERT_EQ(c.intel ? sim::decodeIntelHexRecord(l, r) : sim::decodeSRecord(l, r),
                RecordStatus::Ok)
          << c.name << ": " << l;
      // An 04 record also has data bytes, but they are an address and must stay out of the
      // comparison.
      if ((c.intel && r.type == 0) || (!c.intel && r.type >= 1 && r.type <= 3)) {
        data.insert(data.end(), r.data.begin(), r.data.end());
      }
    }
    EXPECT_EQ(data, bytes) << c.name;
  }
}

// Line shapes a text load takes: CR LF, LF, several CRs, blank lines, trailing blanks up to the
// line limit; one byte past it is refused.
TEST(RecordLoadEdges, LineShapesAtTheProgrammer) {
  struct Case {
    const char* name;
    const char* command;
    std::vector<std::string> lines;  // sent as they are
    const char* answer;
    std::uint32_t at;  // where the first record's bytes land
  };
  // The record puts 0x61 to 0x70 at address 0x40, away from 0, so that a wrong address or offset
  // shows.
  const std::string rec = ihex(0, 0x0040, run(16, 0x61));
  const std::string srec16 = srec(1, 0x0040, run(16, 0x61));
  // The limit counts the blanks but not the line end: the record has 43 characters and 557 blanks
  // bring it to 600.
  const std::string padded600 = rec + std::string(600 - rec.size(), ' ');
  // The LH argument is subtracted from the file's address, so LH40 puts the record for 0040 at
  // buffer byte 0. The rows with 601 bytes have no end record, because the refusal comes at once
  // and ends the load.
  const Case cases[] = {
      {"hex LF", "LH0", {rec + "\n", ":00000001FF\n"}, "00", 0x40},
      {"hex CR LF", "LH0", {rec + "\r\n", ":00000001FF\r\n"}, "00", 0x40},
      {"hex CR CR LF", "LH0", {rec + "\r\r\n", ":00000001FF\r\r\n"}, "00", 0x40},
      {"hex blank lines between", "LH0", {"\r\n", rec + "\n", "\n", ":00000001FF\n"}, "00", 0x40},
      {"hex padded to 600 bytes", "LH0", {padded600 + "\n", ":00000001FF\n"}, "00", 0x40},
      {"hex padded to 601 bytes", "LH0", {padded600 + " \n"}, "31", 0},
      {"hex offset", "LH40", {rec + "\n", ":00000001FF\n"}, "00", 0x00},
      {"S CR LF", "LS0", {"S0030000FC\r\n", srec16 + "\r\n", "S9030000FC\r\n"}, "00", 0x40},
      {"S LF", "LS0", {srec16 + "\n", "S9030000FC\n"}, "00", 0x40},
      {"S lower-case",
       "ls0",
       {srec(1, 0x40, run(16, 0x61), true) + "\n", "S9030000fc\n"},
       "00",
       0x40},
      {"S padded to 601 bytes",
       "LS0",
       {srec16 + std::string(601 - srec16.size(), ' ') + "\n"},
       "31",
       0},
  };
  for (const auto& c : cases) {
    SimWire wire;
    ASSERT_EQ(wire.ask(c.command), "01") << c.name;
    std::string got;
    for (const auto& l : c.lines) {
      // Checked before each line is sent, so an answer may come after the last line but not
      // earlier.
      ASSERT_EQ(got, "") << c.name << ": answered before the last line";
      wire.send(l);
      // Timing is instant here, so an answer is there without letting time pass.
      got = wire.collect(0);
    }
    EXPECT_EQ(got, std::string(c.answer) + "\r\n") << c.name;
    const auto& ram = wire.programmer().bufferRam();
    const bool stored = std::string(c.answer) == "00";
    for (std::uint32_t i = 0; i < 16; ++i) {
      // After a refused load the bytes must still be FF, which shows that nothing of the long line
      // was stored.
      ASSERT_EQ(ram[c.at + i], stored ? 0x61 + i : 0xFF) << c.name << " byte " << i;
    }
    // An answer to ON shows that the programmer has left the load and takes commands again.
    EXPECT_EQ(wire.ask("ON"), "00") << c.name;
  }
}

// A load ends at ESC or at a command line; what was stored before stays.
TEST(RecordLoadEdges, BreakAndCommandLineEndALoad) {
  // Each case stores one byte at 0, interrupts the load and then tries to store a second byte at
  // 1.
  struct Case {
    const char* name;
    std::string interruption;
    const char* answer;
    std::uint8_t at0;  // buffer byte 0 afterwards
  };
  // ESC acts without a line end and drops a half-sent record. A command line is carried out as
  // well as ending the load: US2 gives its own answer, and CL clears the byte stored before, hence
  // FF.
  const Case cases[] = {
      {"ESC", "\x1B", "34", 0x11},
      {"ESC in the middle of a record", ":0100\x1B", "34", 0x11},
      {"command line", "US2\r\n", "00:00000,0", 0x11},
      {"buffer clear", "CL\r\n", "00", 0xFF},
  };
  for (const auto& c : cases) {
    SimWire wire;
    ASSERT_EQ(wire.ask("LH0"), "01") << c.name;
    // No end record follows, so the 0x11 found later was stored when its own line came in.
    wire.send(ihex(0, 0, {0x11}) + "\n");
    wire.send(c.interruption);
    EXPECT_EQ(wire.answer(), c.answer) << c.name;
    // The load is over: a record line now is a command the programmer does not know.
    wire.send(ihex(0, 1, {0x22}) + "\n");
    EXPECT_EQ(wire.answer(), "40") << c.name;
    const auto& ram = wire.programmer().bufferRam();
    EXPECT_EQ(ram[0], c.at0) << c.name;
    // Still FF, so the second record did not reach the buffer.
    EXPECT_EQ(ram[1], 0xFF) << c.name;
  }
}

// Saves of the very ends of the buffer RAM, and ranges it does not hold.
TEST(RecordSaveEdges, EndsOfTheBufferRam) {
  struct Case {
    const char* command;
    std::string answer;  // the whole stream, CR LF ends
  };
  // Builds the full expected stream for the byte at 7FFFF. HEX needs an 04 record with 0007 and
  // then address FFFF; S records need the three address bytes of S2 and so end with S8.
  const auto top = [](char kind) {
    return kind == 'H'
               ? ihex(4, 0, {0x00, 0x07}) + "\r\n" + ihex(0, 0xFFFF, {0xAB}) + "\r\n:00000001FF\r\n"
               : "S0030000FC\r\n" + srec(2, 0x7FFFF, {0xAB}) + "\r\nS804000000FB\r\n";
  };
  // 7FFFF is the last buffer address. A range that passes it or ends before it starts is answered
  // with 13 and no data. SB sends the bare byte, with no line end after it.
  const Case cases[] = {
      {"SH7FFFF,7FFFF,0", top('H')}, {"SS7FFFF,7FFFF,0", top('S')}, {"SH7FFFF,80000,0", "13\r\n"},
      {"SS80000,80000,0", "13\r\n"}, {"SH10,F,0", "13\r\n"},        {"SB7FFFF,7FFFF", "\xAB"},
      {"SB7FFFF,80000", "13\r\n"},
  };
  for (const auto& c : cases) {
    SimWire wire;
    // A value other than the FF of an empty buffer shows that the last byte itself was sent.
    wire.programmer().bufferRam()[0x7FFFF] = 0xAB;
    wire.send(std::string(c.command) + "\r\n");
    // The whole output is compared, so extra bytes after the stream fail the case too.
    EXPECT_EQ(wire.collect(20), c.answer) << c.command;
    EXPECT_EQ(wire.ask("ON"), "00") << c.command;
  }
}

}  // namespace
}  // namespace kvr7::test
