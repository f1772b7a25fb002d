// Garbled answers, noise, over-long lines, a flood past the flow control and a line that dies:
// none of it is ever reported as success, and every call ends within the waiting limits.
#include <gtest/gtest.h>

#include <random>

#include "fault_world.h"
#include "image/block_transfer.h"
#include "link/command_set.h"

namespace kvr7::faults {
namespace {

std::string noise(std::uint32_t seed, std::size_t length) {
  std::mt19937 random(seed);
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(random() & 0xFF));
  return bytes;
}

// The programmer carries the command out but its answer line arrives as random bytes: that line
// is no answer, whatever digits it happens to hold.
TEST(LineNoise, AGarbledAnswerIsNeverSuccess) {
  for (const Program program : kPrograms) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(programName(program)) + " seed " + std::to_string(seed));
      SimOptions options =
          simulator(SimTiming::Instant, {SimFault{SimFaultKind::Garbage, 1, 0, 0}});
      options.seed = seed;
      World w(program, options);
      OperationFields fields;
      EXPECT_EQ(runDeviceOperation(w.link, "CP", 0, 0xFF, DeviceMode::All, false, fields),
                result::kReceiveFailed);
      flushInput(w.link);
      EXPECT_EQ(programmerOnline(w.link), result::kOk);
    }
  }
}

// Noise on the line ahead of an answer (binary bytes, a bare line end, a line longer than the
// answer buffer): the short command reports the receive failure within its waiting limit.
TEST(LineNoise, NoiseAheadOfAnAnswerIsAReceiveFailure) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"binary noise line", noise(3, 12) + "\n"},
      {"bare line end", "\n"},
      {"NUL bytes", std::string("\0\0\0\n", 4)},
      {"longer than the buffer", std::string(40, '0') + "\n"},
      {"a status of three digits", "000\n"},
  };
  for (const Program program : kPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(programName(program)) + " " + c.name);
      World w(program, simulator(SimTiming::Realistic));
      w.events->inject(0, c.bytes);
      EXPECT_EQ(clearBuffer(w.link), result::kReceiveFailed);
      EXPECT_LT(w.nowMs(), 2 * waitLimitMs(program));
      w.clock.waitMs(100);
      flushInput(w.link);
      EXPECT_EQ(programmerOnline(w.link), result::kOk);
    }
  }
}

// A record line longer than the save's line buffer: the save ends with the receive failure and
// the file keeps the records before it.
TEST(LineNoise, AnOverlongRecordLineEndsASave) {
  for (const Program program : kPrograms) {
    SCOPED_TRACE(programName(program));
    World w(program, simulator(SimTiming::Realistic));
    fillPattern(w.ram(), 0, 0xFFF);
    w.events->at(500'000, [&w] { w.events->inject(w.clock.nowUs(), std::string(600, 'A')); });
    EXPECT_EQ(w.save(ImageKind::IntelHex, "OUT.HEX", 0, 0xFFF), result::kReceiveFailed);
    EXPECT_LT(w.nowMs(), 5'000 + 2 * waitLimitMs(program));
    EXPECT_EQ(w.dos->openFileCount(), 0);
  }
}

// The programmer keeps sending while the PC's RTS is down: the ring overflows and bytes are lost;
// the save must not say it succeeded unless the file is whole.
TEST(LineNoise, AFloodPastTheFlowControlIsNotASuccessfulSave) {
  for (const Program program : kPrograms) {
    for (const ImageKind kind : kKinds) {
      SCOPED_TRACE(std::string(programName(program)) + " " + kindName(kind));
      World reference(program, simulator(SimTiming::Instant));
      fillPattern(reference.ram(), 0, 0xFFFF);
      ASSERT_EQ(reference.save(kind, "FULL.DAT", 0, 0xFFFF), result::kOk);
      const std::string full = reference.readHostFile("FULL.DAT");

      World w(program, simulator(SimTiming::Instant));
      fillPattern(w.ram(), 0, 0xFFFF);
      w.events->ignoreRts = true;
      const ResultCode r = w.save(kind, "OUT.DAT", 0, 0xFFFF);
      const std::string got = w.readHostFile("OUT.DAT");
      EXPECT_GT(w.link.port.droppedBytes, 0u);
      EXPECT_EQ(r, result::kReceiveFailed);
      EXPECT_LT(got.size(), full.size());
      EXPECT_EQ(w.dos->openFileCount(), 0);
    }
  }
}

// The line itself fails (the adapter unplugged: reads and writes fail) in the middle of a
// transfer or an operation: the link reports it as the send or receive failure, in bounded time.
TEST(LineNoise, ALineThatFailsMidTransferIsALinkFailure) {
  for (const Program program : kPrograms) {
    for (const ImageKind kind : kKinds) {
      for (const char* why : {"eio", "enodev"}) {
        SCOPED_TRACE(std::string(programName(program)) + " " + kindName(kind) + " " + why);
        World setup(program, simulator(SimTiming::Instant));
        fillPattern(setup.ram(), 0, 0x1FFF);
        ASSERT_EQ(setup.save(kind, "IMAGE.DAT", 0, 0x1FFF), result::kOk);
        const std::string file = setup.readHostFile("IMAGE.DAT");

        World load(program, simulator(SimTiming::Realistic), std::string("fail=3000:") + why);
        load.writeHostFile("IMAGE.DAT", file);
        SCOPED_TRACE(load.describe());
        const ResultCode l = load.load(kind, "IMAGE.DAT");
        EXPECT_TRUE(l == result::kSendFailed || l == result::kReceiveFailed) << std::hex << l;
        EXPECT_TRUE(load.fault->failed());
        EXPECT_LT(load.nowMs(), 10'000 + 2 * waitLimitMs(program));

        World save(program, simulator(SimTiming::Realistic), std::string("fail=3000:") + why);
        fillPattern(save.ram(), 0, 0x1FFF);
        const ResultCode s = save.save(kind, "OUT.DAT", 0, 0x1FFF);
        EXPECT_EQ(s, result::kReceiveFailed);
        EXPECT_LT(save.nowMs(), 10'000 + 2 * waitLimitMs(program));
        const std::string part = save.readHostFile("OUT.DAT");
        EXPECT_LT(part.size(), file.size());
        EXPECT_EQ(file.compare(0, part.size(), part), 0);
        EXPECT_EQ(save.dos->openFileCount(), 0);
      }
    }
    World w(program, simulator(SimTiming::Realistic), "fail=20");
    OperationFields fields;
    EXPECT_EQ(runDeviceOperation(w.link, "PG", 0, 0x7FFF, DeviceMode::All, false, fields),
              result::kReceiveFailed);  // the line dies before the answer is complete
    EXPECT_LT(w.nowMs(), 2 * waitLimitMs(program));
  }
}

}  // namespace
}  // namespace kvr7::faults
