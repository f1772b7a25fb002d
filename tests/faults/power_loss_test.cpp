// The programmer switched off in the middle of a long operation, a load and a save: the PC never
// reports success, never hangs beyond its limits (a long operation waits until the user gives up
// with ESC), keeps what it received, and the programmer answers again afterwards.
#include <gtest/gtest.h>

#include "fault_world.h"
#include "image/block_transfer.h"
#include "link/command_set.h"

namespace kvr7::faults {
namespace {

// A PG is waited for without limit; a programmer that lost its power never answers it, so the
// user's ESC is what ends the wait: ESC, the programmer (on again) confirms, "user break".
TEST(PowerLoss, DuringALongOperationTheUserBreaksOffWithEscape) {
  for (const Program program : kPrograms) {
    SCOPED_TRACE(programName(program));
    World w(program, simulator(SimTiming::Realistic));
    fillPattern(w.ram(), 0, 0x7FFF);
    w.powerOffAt(1'000'000, 500);  // PG of a 27C256 takes about 4 s
    w.keys.press(27, 90'000'000);
    OperationFields fields;
    const ResultCode r =
        runDeviceOperation(w.link, "PG", 0, 0x7FFF, DeviceMode::All, false, fields);
    EXPECT_EQ(r, result::kUserBreak);
    EXPECT_LT(w.nowMs(), 90'000 + 2 * waitLimitMs(program));
    // Programming stopped where the power went: the chip holds only the first part.
    const auto& cells = w.programmer().chip().cells;
    EXPECT_NE(cells[0], 0xFF);
    EXPECT_EQ(cells[0x7FFF], 0xFF);
    // Power-up cleared the buffer RAM.
    EXPECT_EQ(w.ram()[0x10], 0xFF);
    EXPECT_EQ(programmerOnline(w.link), result::kOk);
  }
}

// A load whose programmer goes off for a moment: the rest of the file reaches a programmer that
// no longer takes records, and the load ends with its answer as an error.  Off for longer than the
// waiting limit, the PC cannot send (CTS stays down): send failure.
TEST(PowerLoss, DuringALoadTheLoadFails) {
  for (const Program program : kPrograms) {
    for (const ImageKind kind : kKinds) {
      for (const std::uint32_t offMs : {500u, 60'000u}) {
        SCOPED_TRACE(std::string(programName(program)) + " " + kindName(kind) + " off " +
                     std::to_string(offMs) + " ms");
        World w(program, simulator(SimTiming::Realistic));
        fillPattern(w.ram(), 0, 0x1FFF);
        ASSERT_EQ(w.save(kind, "IMAGE.DAT", 0, 0x1FFF), result::kOk);
        const std::string file = w.readHostFile("IMAGE.DAT");
        std::fill(w.ram().begin(), w.ram().end(), 0xFF);
        const std::uint64_t startMs = w.nowMs();
        w.powerOffAt(w.clock.nowUs() + 1'000'000, offMs);
        const ResultCode r = w.load(kind, "IMAGE.DAT");
        // Back on, the programmer takes the rest of the file for command lines: command error.
        EXPECT_EQ(r, offMs > waitLimitMs(program) ? result::kSendFailed : unexpectedStatus(0x40));
        EXPECT_LT(w.nowMs() - startMs, 30'000 + 3 * waitLimitMs(program)) << std::hex << r;
        EXPECT_EQ(w.readHostFile("IMAGE.DAT"), file);
        EXPECT_EQ(w.console.text().find("OK: "), w.console.text().rfind("OK: "))
            << w.console.text();
        w.clock.waitMs(offMs + 6000);
        flushInput(w.link);
        // What is left of a binary file may still head the programmer's next line once.
        if (programmerOnline(w.link) != result::kOk) {
          EXPECT_EQ(kind, ImageKind::Binary);
          EXPECT_EQ(programmerOnline(w.link), result::kOk);
        }
      }
    }
  }
}

// A save whose programmer goes off: the stream stops, the PC's wait for the next line or byte
// runs out, and the file keeps, closed, exactly the part that arrived.
TEST(PowerLoss, DuringASaveTheFileKeepsWhatArrived) {
  for (const Program program : kPrograms) {
    for (const ImageKind kind : kKinds) {
      SCOPED_TRACE(std::string(programName(program)) + " " + kindName(kind));
      World w(program, simulator(SimTiming::Realistic));
      fillPattern(w.ram(), 0, 0x3FFF);
      ASSERT_EQ(w.save(kind, "FULL.DAT", 0, 0x3FFF), result::kOk);
      const std::string full = w.readHostFile("FULL.DAT");
      w.console.clear();
      const std::uint64_t startMs = w.nowMs();
      w.powerOffAt(w.clock.nowUs() + 2'000'000, 500);
      const ResultCode r = w.save(kind, "PART.DAT", 0, 0x3FFF);
      EXPECT_EQ(r, result::kReceiveFailed);
      EXPECT_LT(w.nowMs() - startMs, 2'000 + 2 * waitLimitMs(program));
      const std::string part = w.readHostFile("PART.DAT");
      EXPECT_GT(part.size(), 0u);
      EXPECT_LT(part.size(), full.size());
      EXPECT_EQ(full.compare(0, part.size(), part), 0) << "the saved part differs";
      EXPECT_EQ(w.dos->openFileCount(), 0);
      EXPECT_EQ(w.console.text().find("OK: "), std::string::npos) << w.console.text();
      EXPECT_EQ(programmerOnline(w.link), result::kOk);
    }
  }
}

}  // namespace
}  // namespace kvr7::faults
