/*
 * Runs device commands on a simulated programmer inside the test process and checks both the
 * answer text and the cells of the simulated chip. A test puts bytes straight into the buffer RAM,
 * sends commands through SimWire::ask and then looks at the answer, the chip or the buffer. Each
 * case makes its own SimWire, so chip contents and settings do not carry over. Within a case the
 * order matters: the part is selected first, and later commands work on what earlier ones left in
 * buffer and chip.
 */
#include <gtest/gtest.h>

#include "sim_wire.h"

namespace kvr7::test {
namespace {

// Values wrap after 0xFF: with first 0x20, byte 0xFF of the buffer gets 0x1F.
void fillBuffer(SimWire& wire, std::uint32_t count, std::uint8_t first = 0) {
  auto& ram = wire.programmer().bufferRam();
  for (std::uint32_t i = 0; i < count; ++i) ram[i] = static_cast<std::uint8_t>(first + i);
}

// Builds the success answer with the 16-bit sum of the bytes fillBuffer() writes for the same
// arguments. Four bytes from 0x40 give 40+41+42+43 = 0x106, so "00:0106". The mask keeps the sum
// to four digits, which with the final null just fill text.
std::string sumOf(std::uint32_t count, std::uint8_t first = 0) {
  unsigned sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) sum += static_cast<std::uint8_t>(first + i);
  char text[8];
  std::snprintf(text, sizeof text, "00:%04X", sum & 0xFFFF);
  return text;
}

TEST(DeviceOperations, ProgramVerifyReadGiveTheSum) {
  SimWire wire;  // 27C256
  fillBuffer(wire, 0x100, 0x20);
  EXPECT_EQ(wire.ask("PG0,FF,0"), sumOf(0x100, 0x20));
  EXPECT_EQ(wire.ask("CP0,FF,0"), sumOf(0x100, 0x20));
  EXPECT_EQ(wire.programmer().chip().cells[0x10], 0x30);
  // The buffer is cleared so that the bytes found after RD must have come from the chip.
  EXPECT_EQ(wire.ask("CL"), "00");
  EXPECT_EQ(wire.ask("RD0,FF,0"), sumOf(0x100, 0x20));
  EXPECT_EQ(wire.programmer().bufferRam()[0xFF], 0x1F);
  EXPECT_EQ(wire.ask("BL100,7FFF"), "00");
  // The blank check names the first location that is not blank and its content, here the 0x20
  // programmed at 0.
  EXPECT_EQ(wire.ask("BL0,7FFF"), "10:00000,20");
  EXPECT_EQ(wire.ask("RD0,8000,0"), "41");  // past the last address
  EXPECT_EQ(wire.ask("RD10,F,0"), "41");
  EXPECT_EQ(wire.ask("RD0,F,3"), "40");
}

// A programmed location given a value that needs a 0 bit back at 1, per class of part.
struct OverwriteCase {
  const char* select;
  const char* program;  // PG over the programmed location
  const char* write;    // WT over it
  const char* erase;    // ER of the part
  const char* compareAfterErase;
};

TEST(DeviceOperations, EpromBitsOnlyGoFromOneToZero) {
  static const OverwriteCase kCases[] = {
      {"TS0D", "10:00000,0F", "11:00000,F0,00", "16", "12:00000,F0,00"},  // EPROM: UV only
      {"TS0E", "00:00F0", "00:00F0", "00", "12:00000,F0,FF"},             // EEPROM
      {"TS19", "10:00000,0F", "11:00000,F0,00", "00", "12:00000,F0,FF"},  // flash
  };
  for (const auto& c : kCases) {
    SimWire wire;
    ASSERT_EQ(wire.ask(c.select).substr(0, 2), "00") << c.select;
    // Cell 0 first gets 0F. Asking for F0 then needs the high bits back at 1. PG refuses the EPROM
    // and the flash as not blank, while WT goes ahead and leaves 0F & F0 = 00. The EEPROM simply
    // takes F0.
    wire.programmer().bufferRam()[0] = 0x0F;
    ASSERT_EQ(wire.ask("PG0,0,0"), "00:000F") << c.select;
    wire.programmer().bufferRam()[0] = 0xF0;
    EXPECT_EQ(wire.ask("PG0,0,0"), c.program) << c.select;
    EXPECT_EQ(wire.ask("WT0,0,0"), c.write) << c.select;
    // The EEPROM is erased by address range, the other parts by a bare ER.
    EXPECT_EQ(wire.ask(std::string("ER") + (c.select == std::string("TS0E") ? "0,7FFF" : "")),
              c.erase)
        << c.select;
    // The buffer still holds F0, so the last field of the answer shows the cell: 00 where nothing
    // was erased, FF after an erase.
    EXPECT_EQ(wire.ask("CP0,0,0"), c.compareAfterErase) << c.select;
  }
}

TEST(DeviceOperations, OnlyTheEraserErasesAnEprom) {
  SimWire wire(simOptions("uv=10"));
  // The rest of the buffer is still FF, so programming the full range leaves location 5 as the one
  // that is not blank.
  wire.programmer().bufferRam()[5] = 0x00;
  ASSERT_EQ(wire.ask("PG0,7FFF,0").substr(0, 2), "00");
  EXPECT_EQ(wire.ask("ES"), "00");
  wire.collect(9000);
  EXPECT_EQ(wire.ask("BL0,7FFF"), "10:00005,00");
  // 9000 ms were too short for uv=10; these 1100 ms bring the exposure past 10 s.
  wire.collect(1100);
  EXPECT_EQ(wire.ask("BL0,7FFF"), "00");
  EXPECT_EQ(wire.ask("EE"), "00");
}

// Which buffer byte lands in which device location, by width, mode and buffer type.
struct ModeCase {
  const char* setup;  // TS and TW
  const char* operation;
  std::vector<std::uint16_t> cells;  // device locations 0..3 afterwards
};

TEST(DeviceOperations, ModesAndBufferTypeMapTheBuffer) {
  // On the 8-bit part, location n takes buffer byte n, 2n (mode 2) or 2n+1 (mode 1). On the 16-bit
  // part, bytes 2n and 2n+1 form the low and high half, so location 1 is 0302; TW1 swaps the
  // halves to 0203. Modes 2 and 1 program one half there and leave the other at FF.
  const ModeCase kCases[] = {
      {"TS0D", "PG0,3,0", {0x00, 0x01, 0x02, 0x03}},
      {"TS0D", "PG0,3,2", {0x00, 0x02, 0x04, 0x06}},  // EVEN
      {"TS0D", "PG0,3,1", {0x01, 0x03, 0x05, 0x07}},  // ODD
      {"TS30", "PG0,3,0", {0x0100, 0x0302, 0x0504, 0x0706}},
      {"TS30", "PG0,3,2", {0xFF00, 0xFF02, 0xFF04, 0xFF06}},
      {"TS30", "PG0,3,1", {0x01FF, 0x03FF, 0x05FF, 0x07FF}},
      {"TS30,TW1", "PG0,3,0", {0x0001, 0x0203, 0x0405, 0x0607}},
      {"TS30,TW1", "PG0,3,2", {0x00FF, 0x02FF, 0x04FF, 0x06FF}},
  };
  for (const auto& c : kCases) {
    SimWire wire;
    const std::string setup = c.setup;
    ASSERT_EQ(wire.ask(setup.substr(0, 4)).substr(0, 2), "00");
    if (setup.size() > 4) {
      ASSERT_EQ(wire.ask(setup.substr(5)), "00");
    }
    fillBuffer(wire, 16);
    ASSERT_EQ(wire.ask(c.operation).substr(0, 2), "00") << c.setup << " " << c.operation;
    const auto& cells = wire.programmer().chip().cells;
    EXPECT_EQ(std::vector<std::uint16_t>(cells.begin(), cells.begin() + 4), c.cells)
        << c.setup << " " << c.operation;
    // Reading back in the same mode gives the same buffer bytes.
    auto& ram = wire.programmer().bufferRam();
    const std::vector<std::uint8_t> before(ram.begin(), ram.begin() + 16);
    std::fill(ram.begin(), ram.begin() + 16, std::uint8_t{0xFF});
    wire.ask(std::string("RD") + (c.operation + 2));
    for (std::size_t i = 0; i < 8; ++i) {
      // Bytes still at FF were not touched by this mode's read. The fill values are 0 to 15, so FF
      // cannot be data.
      if (ram[i] != 0xFF) {
        EXPECT_EQ(ram[i], before[i]) << c.setup << " " << c.operation << " " << i;
      }
    }
  }
}

TEST(DeviceOperations, WordWideErrorsCarryFourDigitData) {
  SimWire wire;
  ASSERT_EQ(wire.ask("TS30"), "00:0FFFF");
  wire.programmer().chip().cells[0x100] = 0x0A55;
  auto& ram = wire.programmer().bufferRam();
  ram[0x200] = 0x34;
  ram[0x201] = 0x12;
  // Word address 100 takes buffer bytes 200 and 201, low byte first, giving 1234. Bits already at
  // 0 stay, so the cell ends as 1234 & 0A55 = 0214.
  EXPECT_EQ(wire.ask("WT100,100,0"), "11:00100,1234,0214");
  EXPECT_EQ(wire.ask("BL0,FFFF"), "10:00100,0214");
}

TEST(DeviceOperations, BufferStartIsTheDeviceAddressOfBufferZero) {
  SimWire wire;
  ASSERT_EQ(wire.ask("BS100"), "00");
  fillBuffer(wire, 4, 0x40);
  EXPECT_EQ(wire.ask("PG100,103,0"), sumOf(4, 0x40));
  EXPECT_EQ(wire.programmer().chip().cells[0x100], 0x40);
  EXPECT_EQ(wire.ask("PGFF,103,0"), "13");  // below the buffer start
}

}  // namespace
}  // namespace kvr7::test
