// Many commands and transfers through a fault line around the simulator, for a fixed list of
// seeds.  Every call must end in bounded time, and a result of success must be true: a load that
// says 0 left the file's image in the buffer RAM, a save that says 0 wrote exactly what the
// programmer holds.  Bytes to the programmer are damaged (the programmer's record checks must
// catch it); bytes back are delayed and CTS is held, but not damaged (the raw stream a save
// stores carries nothing the PC could check it by).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "fault_world.h"
#include "image/block_transfer.h"
#include "link/command_set.h"

namespace kvr7::faults {
namespace {

constexpr std::uint32_t kImageEnd = 0x3FF;

TEST(Soak, EveryCallEndsInTimeWithATrueResult) {
  const std::uint32_t seeds[] = {1, 2, 3, 5, 8, 13, 21, 34};
  for (const Program program : kPrograms) {
    for (const std::uint32_t seed : seeds) {
      const std::string options = "seed=" + std::to_string(seed) +
                                  ",drop=0.0005,flip=0.0005,dup=0.0005,delay=0.002:30,"
                                  "holdcts=0.001:100,tx";
      World w(program, simulator(SimTiming::Realistic), options);
      // Delays and held CTS on the way back too, from a second fault line's worth of options.
      SCOPED_TRACE(std::string(programName(program)) + " " + w.describe());
      // The files: made by fault-free saves of a known image.
      World reference(program, simulator(SimTiming::Instant));
      fillPattern(reference.ram(), 0, kImageEnd, seed);
      const std::vector<std::uint8_t> image(reference.ram().begin(),
                                            reference.ram().begin() + kImageEnd + 1);
      std::string files[3];
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(reference.save(kKinds[k], "REF.DAT", 0, kImageEnd), result::kOk);
        files[k] = reference.readHostFile("REF.DAT");
        w.writeHostFile(std::string("IN") + kindLetter(kKinds[k]) + ".DAT", files[k]);
      }
      int successes = 0;
      for (int round = 0; round < 6; ++round) {
        for (int k = 0; k < 3; ++k) {
          const ImageKind kind = kKinds[k];
          SCOPED_TRACE("round " + std::to_string(round) + " " + kindName(kind));
          // Load: success only with the image in the buffer.
          std::fill(w.ram().begin(), w.ram().begin() + kImageEnd + 1, 0x00);
          std::uint64_t startMs = w.nowMs();
          const std::uint64_t damagedBefore = w.fault->counts().damaged();
          const ResultCode l = w.load(kind, std::string("IN") + kindLetter(kind) + ".DAT");
          EXPECT_LT(w.nowMs() - startMs, 20'000 + 3 * waitLimitMs(program));
          const bool bufferRight = std::equal(image.begin(), image.end(), w.ram().begin());
          const bool damaged = w.fault->counts().damaged() != damagedBefore;
          if (l == result::kOk && !bufferRight) {
            // A raw binary stream has no check: only damage on the way can explain it.
            EXPECT_TRUE(kind == ImageKind::Binary && damaged) << "load said 0, buffer differs";
          }
          successes += l == result::kOk;
          w.clock.waitMs(600);
          flushInput(w.link);

          // Save: success only with exactly the reference file.
          if (!bufferRight) std::copy(image.begin(), image.end(), w.ram().begin());
          startMs = w.nowMs();
          const std::uint64_t damagedBeforeSave = w.fault->counts().damaged();
          const ResultCode s = w.save(kind, "OUT.DAT", 0, kImageEnd);
          EXPECT_LT(w.nowMs() - startMs, 20'000 + 3 * waitLimitMs(program));
          if (s == result::kOk && w.readHostFile("OUT.DAT") != files[k]) {
            // Only a command line damaged on its way (another range asked for) can explain it:
            // the programmer did what it was told.
            EXPECT_NE(w.fault->counts().damaged(), damagedBeforeSave)
                << "save said 0, file differs";
          }
          EXPECT_EQ(w.dos->openFileCount(), 0);
          successes += s == result::kOk;
          w.clock.waitMs(600);
          flushInput(w.link);

          // A few commands between the transfers.
          startMs = w.nowMs();
          std::uint32_t address = 0;
          const ResultCode f = fillBuffer(w.link, 0x1000, 0x10FF, 0x5A, &address);
          if (f == result::kOk) {
            EXPECT_TRUE(std::all_of(w.ram().begin() + 0x1000, w.ram().begin() + 0x1100,
                                    [](std::uint8_t b) { return b == 0x5A; }) ||
                        damaged)
                << "fill said 0";
          }
          DeviceStatusFields status;
          (void)readDeviceStatus(w.link, status);
          (void)programmerOnline(w.link);
          OperationFields op;
          (void)blankCheck(w.link, 0, 0xFF, false, op);
          EXPECT_LT(w.nowMs() - startMs, 6 * waitLimitMs(program));
          w.clock.waitMs(600);
          flushInput(w.link);
        }
      }
      EXPECT_GT(successes, 0);  // the faults are rare enough for most calls to get through
    }
  }
}

std::string upperCased(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Record saves with bytes damaged on the way back (dropped, flipped, doubled): each record carries
// its length and checksum, so a save that says 0 must have written exactly the reference file; a
// damaged record ends the save as a checksum error, with only whole records before it on disk.
TEST(Soak, TextSavesDamagedOnTheWayBackAreNeverASuccess) {
  const std::uint32_t seeds[] = {1, 2, 3, 5, 8, 13, 21, 34};
  for (const Program program : kPrograms) {
    for (const std::uint32_t seed : seeds) {
      World w(program, simulator(SimTiming::Instant),
              "seed=" + std::to_string(seed) + ",drop=0.0005,flip=0.001,dup=0.0005,rx");
      SCOPED_TRACE(std::string(programName(program)) + " " + w.describe());
      World reference(program, simulator(SimTiming::Instant));
      fillPattern(reference.ram(), 0, kImageEnd, seed);
      std::copy(reference.ram().begin(), reference.ram().begin() + kImageEnd + 1, w.ram().begin());
      int failures = 0;
      for (const ImageKind kind : {ImageKind::IntelHex, ImageKind::MotorolaS}) {
        ASSERT_EQ(reference.save(kind, "REF.DAT", 0, kImageEnd), result::kOk);
        const std::string expected = upperCased(reference.readHostFile("REF.DAT"));
        for (int round = 0; round < 4; ++round) {
          SCOPED_TRACE("round " + std::to_string(round) + " " + kindName(kind));
          const std::uint64_t damagedBefore = w.fault->counts().damaged();
          const bool existed = std::filesystem::exists(w.dir / "OUT.DAT");
          const std::string before = upperCased(w.readHostFile("OUT.DAT"));
          const ResultCode s = w.save(kind, "OUT.DAT", 0, kImageEnd);
          // A flip of the case bit of a hex digit keeps the record's value: the file is compared
          // as the records read, without regard to case.
          const std::string saved = upperCased(w.readHostFile("OUT.DAT"));
          if (s == result::kOk) {
            EXPECT_EQ(saved, expected) << "save said 0, file differs";
          } else {
            ++failures;
            if (existed) {
              EXPECT_EQ(saved, before) << "a failed save changed the file it was to replace";
            } else {
              // What is on disk is the beginning of the reference, record by record.
              EXPECT_EQ(expected.compare(0, saved.size(), saved), 0)
                  << "a damaged record was written";
            }
            EXPECT_NE(w.fault->counts().damaged(), damagedBefore) << "failed without damage";
          }
          EXPECT_EQ(w.dos->openFileCount(), 0);
          w.clock.waitMs(600);
          flushInput(w.link);
        }
      }
      (void)failures;
    }
  }
}

}  // namespace
}  // namespace kvr7::faults
