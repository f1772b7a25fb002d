// The simulator's trace and command log in a real file: its bytes are the ones written, with
// LF line ends on every system.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "programmer/sim_trace.h"
#include "tests/support/file_contents.h"

namespace kvr7::sim {
namespace {

TEST(RecordFile, HoldsTheTraceAndTheCommandsAsWritten) {
  const std::string path = ::testing::TempDir() + "kvr7-record-file.txt";
  std::string error;
  {
    LineTrace trace(createRecordFile(path, error), 0);
    trace.bytes(TraceDirection::FromPc, "\x1A\r\n", 1000);
    trace.event("PC speed 9600", 2000);
  }
  EXPECT_EQ(error, "");
  EXPECT_EQ(support::readFile(path),
            "+0.001000 PC> 1A 0D 0A                                        |...|\n"
            "+0.002000 PC speed 9600\n");
  {
    CommandLog log(createRecordFile(path, error));
    log.command("PG0\x1A");
    log.command("VR");
  }
  EXPECT_EQ(support::readFile(path), "PG0\\x1A\nVR\n");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kvr7::sim
