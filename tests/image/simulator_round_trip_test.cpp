// Transfers against the simulated programmer: what a save writes, a load brings back into the
// buffer RAM byte for byte, and the programmer is ready for the next command after a failure.
#include <gtest/gtest.h>

#include <algorithm>

#include "image/block_transfer.h"
#include "link/command_set.h"
#include "transfer_fixture.h"

namespace kvr7 {
namespace {

// Both ends are inclusive, so ram must reach past end. Since 13 is odd, 256 neighbouring addresses
// get 256 different values and a slightly shifted image shows up: 0xFFF0 gets 0x35, 0xFFF1 gets
// 0x42.
void fillPattern(std::vector<std::uint8_t>& ram, std::uint32_t start, std::uint32_t end) {
  for (std::uint32_t a = start; a <= end; ++a) ram[a] = static_cast<std::uint8_t>(a * 13 + 5);
}

// The caller must make sure that expected.size() bytes from at onwards lie inside ram; std::equal
// stops only at the end of expected.
bool rangeEquals(const std::vector<std::uint8_t>& ram, std::uint32_t at,
                 const std::vector<std::uint8_t>& expected) {
  return std::equal(expected.begin(), expected.end(), ram.begin() + at);
}

SimOptions simulator(SimTiming timing) {
  SimOptions options;
  options.timing = timing;
  return options;
}

TEST_P(ImageTransfer, SaveAndLoadBackThroughTheSimulator) {
  struct Case {
    const char* name;
    ImageKind kind;
    std::uint32_t start, end;
    std::uint32_t loadedAt;  // where the load puts the image back
  };
  // Record files carry addresses, so with offset 0 they load back where they came from. A binary
  // file holds just the bytes and lands at 0: the 256 bytes saved from 0x7FF00 return at 0 to
  // 0xFF.
  const Case cases[] = {
      {"hex across 64 KB", ImageKind::IntelHex, 0xFFF0, 0x1000F, 0xFFF0},
      {"hex up to the last address", ImageKind::IntelHex, 0x7FF00, 0x7FFFF, 0x7FF00},
      {"S across 64 KB", ImageKind::MotorolaS, 0xFFF0, 0x1000F, 0xFFF0},
      {"S up to the last address", ImageKind::MotorolaS, 0x7FF00, 0x7FFFF, 0x7FF00},
      {"binary 64 KB", ImageKind::Binary, 0, 0xFFFF, 0},
      {"binary up to the last address", ImageKind::Binary, 0x7FF00, 0x7FFFF, 0},
  };
  for (const SimTiming timing : {SimTiming::Instant, SimTiming::Realistic}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) +
                   (timing == SimTiming::Instant ? " instant" : " realistic"));
      Bench b(program(), simulator(timing));
      auto& ram = b.sim->programmer().bufferRam();
      fillPattern(ram, c.start, c.end);
      // ram refers to the live buffer, so the expected bytes are copied before the wipe below.
      // c.end is inclusive and the iterator is not, hence the + 1.
      const std::vector<std::uint8_t> image(ram.begin() + c.start, ram.begin() + c.end + 1);

      auto out = b.open("IMAGE.DAT", saveFileMode(c.kind));
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(saveImage(b.link, c.kind, *out, c.start, c.end, 0, &b.console), result::kOk);
      if (c.kind == ImageKind::Binary) {
        EXPECT_EQ(b.readHostFile("IMAGE.DAT").size(), image.size());
      }

      // Where an image loads back to its old place, the saved bytes would otherwise still be there
      // and a load that stored nothing would pass.
      std::fill(ram.begin(), ram.end(), 0xFF);
      auto in = b.open("IMAGE.DAT", loadFileMode(c.kind));
      ASSERT_NE(in, nullptr);
      ASSERT_EQ(loadImage(b.link, c.kind, *in, 0, &b.console), result::kOk);
      EXPECT_TRUE(rangeEquals(ram, c.loadedAt, image));
      EXPECT_EQ(programmerOnline(b.link), result::kOk);
    }
  }
}

TEST_P(ImageTransfer, LongAndShortHexRecordsLoadIntoTheBuffer) {
  Bench b(program(), simulator(SimTiming::Realistic));
  b.writeHostFile("IN.HEX", hexRecord(0x1000, 255, 0x40) + "\r\n" + hexRecord(0x2000, 32, 0x90) +
                                "\r\n:00000001FF\r\n");
  auto in = b.open("IN.HEX", FileMode::ReadText);
  ASSERT_NE(in, nullptr);
  // The offset is subtracted from the record addresses: 0x1000 goes to buffer address 0, and
  // 0x2000 to 0x1000.
  ASSERT_EQ(loadImage(b.link, ImageKind::IntelHex, *in, 0x1000, &b.console), result::kOk);
  const auto& ram = b.sim->programmer().bufferRam();
  // The data wraps as in hexRecord: 0x40 + i passes 0xFF at i = 192, so the expected value is
  // masked. The second record ends at 0xAF and needs no mask.
  for (std::uint32_t i = 0; i < 255; ++i) ASSERT_EQ(ram[i], (0x40 + i) & 0xFF) << i;
  for (std::uint32_t i = 0; i < 32; ++i) ASSERT_EQ(ram[0x1000 + i], 0x90 + i) << i;
}

// A checksum error the programmer finds in the middle of a load is what the load reports.
TEST_P(ImageTransfer, ChecksumErrorInTheMiddleOfALoadIsReported) {
  for (const ImageKind kind : {ImageKind::IntelHex, ImageKind::MotorolaS}) {
    SCOPED_TRACE(kindLetter(kind));
    SimOptions options = simulator(SimTiming::Realistic);
    // The fault is already set up during the save, which must still succeed; the error has to
    // surface in the load.
    options.faults.push_back({SimFaultKind::Checksum, 3, 0, 0});
    Bench b(program(), options);
    fillPattern(b.sim->programmer().bufferRam(), 0, 0x3FF);
    auto out = b.open("IMAGE.DAT", saveFileMode(kind));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(saveImage(b.link, kind, *out, 0, 0x3FF, 0), result::kOk);
    auto in = b.open("IMAGE.DAT", loadFileMode(kind));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(loadImage(b.link, kind, *in, 0, &b.console), result::kChecksumError);
    // The lines sent before the stop was seen are answered as commands: let them pass.
    b.clock.waitMs(500);
    // Flushing before the wait would miss answers still on their way, and programmerOnline could
    // take one for its own.
    flushInput(b.link);
    EXPECT_EQ(programmerOnline(b.link), result::kOk);
  }
}

TEST_P(ImageTransfer, EscapeBreaksOffASimulatedSave) {
  for (const ImageKind kind : {ImageKind::IntelHex, ImageKind::MotorolaS, ImageKind::Binary}) {
    SCOPED_TRACE(kindLetter(kind));
    Bench b(program(), simulator(SimTiming::Realistic));
    // The key press is scheduled beforehand because saveImage returns only when the save has
    // ended. The full 0x80000 bytes are saved so that the press falls inside the transfer.
    b.pressEscapeAt(200'000);
    auto out = b.open("IMAGE.DAT", saveFileMode(kind));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(saveImage(b.link, kind, *out, 0, 0x7FFFF, 0), result::kUserBreak);
    EXPECT_EQ(programmerOnline(b.link), result::kOk);
  }
}

TEST_P(ImageTransfer, HexFormatErrorLeavesTheProgrammerReady) {
  Bench b(program(), simulator(SimTiming::Realistic));
  // The second line lacks the colon, so the load stops before the end record is sent. The
  // programmer must still have left the load to answer programmerOnline.
  b.writeHostFile("IN.HEX", hexRecord(0, 16) + "\r\nGARBAGE\r\n:00000001FF\r\n");
  auto in = b.open("IN.HEX", FileMode::ReadText);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(loadImage(b.link, ImageKind::IntelHex, *in, 0), result::kFormatError);
  EXPECT_EQ(programmerOnline(b.link), result::kOk);
}

}  // namespace
}  // namespace kvr7
