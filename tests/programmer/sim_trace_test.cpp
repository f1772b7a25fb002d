// The simulator's line trace and command log, written to a scratch file.
#include "programmer/sim_trace.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/temp_directory.h"

namespace kvr7::sim {
namespace {

// A file whose text can be read once the writer has closed it.
struct ScratchFile {
  support::TempDirectory dir{"kvr7_sim_trace"};
  // Binary mode keeps each line feed as the single byte written, so the exact text comparisons
  // hold.
  OwnedFile open() { return OwnedFile(std::fopen((dir.path / "record").string().c_str(), "wb")); }
  std::string text() const { return dir.read("record"); }
};

TEST(LineTrace, OneLinePerBurstWithTimeDirectionBytesAndText) {
  ScratchFile memory;
  {
    // The second argument is the time that stamps count from, in microseconds: 1'012'345 -
    // 1'000'000 prints as +0.012345. The inner block destroys the trace before the file is read
    // back.
    LineTrace trace(memory.open(), 1'000'000);
    trace.event("PC speed 9600", 1'000'000);
    trace.bytes(TraceDirection::FromPc, "PG0,7FFF,0\r\n", 1'012'345);
    trace.bytes(TraceDirection::ToPc, "00:", 1'020'000);
    // Joins the "00:" sent 1'000 us earlier, and the joined row keeps the time of its first byte,
    // +0.020000.
    trace.bytes(TraceDirection::ToPc, "7F3A\r\n", 1'021'000);               // same burst
    // A row holds 16 bytes, so these 18 split into 16 and 2, both stamped with the time of the one
    // call.
    trace.bytes(TraceDirection::ToPc, std::string(18, '\xFF'), 3'500'000);  // after a gap
  }
  EXPECT_EQ(memory.text(),
            "+0.000000 PC speed 9600\n"
            "+0.012345 PC> 50 47 30 2C 37 46 46 46 2C 30 0D 0A             |PG0,7FFF,0..|\n"
            "+0.020000 PC< 30 30 3A 37 46 33 41 0D 0A                      |00:7F3A..|\n"
            "+2.500000 PC< FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF |................|\n"
            "+2.500000 PC< FF FF                                           |..|\n");
}

TEST(LineTrace, EventsDirectionChangesAndLineFeedsEndABurst) {
  ScratchFile memory;
  {
    LineTrace trace(memory.open(), 0);
    trace.bytes(TraceDirection::FromPc, "O", 10);
    trace.bytes(TraceDirection::ToPc, "0", 20);
    // The event first writes out the pending "0", which keeps the rows in time order; the next "0"
    // then starts a new row although its direction is the same.
    trace.event("output held: the line takes no more", 30);
    trace.bytes(TraceDirection::ToPc, "0", 40);
    // A line feed splits even a single call: "0\r\n" completes the row begun at 40, while "01\r\n"
    // gets its own row at 41.
    trace.bytes(TraceDirection::ToPc, "0\r\n01\r\n", 41);
    trace.endLine();
    trace.endLine();  // nothing left: writes nothing
  }
  const std::string text = memory.text();
  EXPECT_EQ(text,
            "+0.000010 PC> 4F                                              |O|\n"
            "+0.000020 PC< 30                                              |0|\n"
            "+0.000030 output held: the line takes no more\n"
            "+0.000040 PC< 30 30 0D 0A                                     |00..|\n"
            "+0.000041 PC< 30 31 0D 0A                                     |01..|\n");
}

TEST(CommandLog, OneLinePerCommandWithUnprintableBytesEscaped) {
  ScratchFile memory;
  {
    CommandLog log(memory.open());
    log.command("BP9600");
    log.command("OF");
    // The backslash is printable but is escaped too, as \x5C, so a logged \x always introduces an
    // escaped byte.
    log.command("TS\x01\\\xE9");
  }
  EXPECT_EQ(memory.text(), "BP9600\nOF\nTS\\x01\\x5C\\xE9\n");
}

TEST(CommandLog, UnwritablePathIsNamedWithTheReason) {
  std::string error;
  EXPECT_FALSE(createRecordFile("/nonexistent-dir/trace.txt", error));
  EXPECT_EQ(error, "/nonexistent-dir/trace.txt: No such file or directory");
}

}  // namespace
}  // namespace kvr7::sim
