// The simulator's line trace and command log, written to memory.
#include "programmer/sim_trace.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kvr7::sim {
namespace {

// A file in memory whose text can be read once the writer has closed it.
struct MemoryFile {
  // open_memstream updates both fields when the stream is flushed or closed, so text() is complete
  // only after the writer has gone. That is why each test keeps its writer in an inner scope.
  char* data = nullptr;
  std::size_t size = 0;
  // The stream keeps the addresses of data and size, so this object must stay in place and outlive
  // the file it hands out.
  OwnedFile open() { return OwnedFile(open_memstream(&data, &size)); }
  std::string text() const { return data != nullptr ? std::string(data, size) : std::string(); }
  ~MemoryFile() { std::free(data); }
};

TEST(LineTrace, OneLinePerBurstWithTimeDirectionBytesAndText) {
  MemoryFile memory;
  {
    // The second argument is the time origin: a burst at 1'012'345 is written as +0.012345.
    LineTrace trace(memory.open(), 1'000'000);
    trace.event("PC speed 9600", 1'000'000);
    trace.bytes(TraceDirection::FromPc, "PG0,7FFF,0\r\n", 1'012'345);
    trace.bytes(TraceDirection::ToPc, "00:", 1'020'000);
    trace.bytes(TraceDirection::ToPc, "7F3A\r\n", 1'021'000);               // same burst
    // Eighteen bytes fill one row of 16 and leave two for a second row. Both rows carry the same
    // time, and they reach the text although no later call follows, because destroying the trace
    // writes the pending burst.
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
  MemoryFile memory;
  {
    LineTrace trace(memory.open(), 0);
    trace.bytes(TraceDirection::FromPc, "O", 10);
    trace.bytes(TraceDirection::ToPc, "0", 20);
    trace.event("output held: the line takes no more", 30);
    trace.bytes(TraceDirection::ToPc, "0", 40);
    // The first three bytes join the burst begun at 40, whose time stands for the line. Its line
    // feed ends that line, so the rest starts a new one stamped 41.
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
  MemoryFile memory;
  {
    CommandLog log(memory.open());
    log.command("BP9600");
    log.command("OF");
    // The backslash is escaped too, as \x5C, so a logged backslash always begins an escape.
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
