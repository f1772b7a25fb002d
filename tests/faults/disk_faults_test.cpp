// A save whose disk fails part of the way: full, write-protected or not ready.  The programmer is
// told to stop, the save says what went wrong (never success), and the file is closed holding
// what reached the disk before the failure.
#include <gtest/gtest.h>

#include "fault_world.h"
#include "image/block_transfer.h"
#include "link/command_set.h"

namespace kvr7::faults {
namespace {

TEST(DiskFaults, AFailingDiskStopsTheSaveAndKeepsWhatWasWritten) {
  struct Case {
    const char* name;
    int critical;
  };
  const Case cases[] = {
      {"disk full", critical::kWriteFault},
      {"read-only medium", critical::kWriteProtected},
      {"drive not ready", critical::kDriveNotReady},
  };
  for (const Program program : kPrograms) {
    for (const ImageKind kind : kKinds) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(programName(program)) + " " + kindName(kind) + " " + c.name);
        World w(program, simulator(SimTiming::Realistic));
        fillPattern(w.ram(), 0, 0x7FFF);
        ASSERT_EQ(w.save(kind, "FULL.DAT", 0, 0x7FFF), result::kOk);
        const std::string full = w.readHostFile("FULL.DAT");
        w.console.clear();
        const std::string path = (w.dir / "PART.DAT").string();
        w.events->at(w.clock.nowUs() + 3'000'000,
                     [&w, path, &c] { w.dos->injectFault(path, c.critical, FaultOn::Write); });
        const std::uint64_t startMs = w.nowMs();
        const ResultCode r = w.save(kind, "PART.DAT", 0, 0x7FFF);
        EXPECT_EQ(r, result::kDiskFull) << std::hex << r;
        EXPECT_LT(w.nowMs() - startMs, 40'000 + 2 * waitLimitMs(program));
        EXPECT_FALSE(w.criticalErrors.empty());
        EXPECT_EQ(w.dos->openFileCount(), 0);
        w.dos->clearFaults();
        const std::string part = w.readHostFile("PART.DAT");
        EXPECT_LT(part.size(), full.size());
        EXPECT_EQ(full.compare(0, part.size(), part), 0) << "the saved part differs";
        EXPECT_EQ(w.console.text().find("OK: "), std::string::npos) << w.console.text();
        flushInput(w.link);
        EXPECT_EQ(programmerOnline(w.link), result::kOk);
      }
    }
  }
}

}  // namespace
}  // namespace kvr7::faults
