// The installed data directory on POSIX: share/kvr7 beside the directory of the program.
#include <gtest/gtest.h>

#include <string>

#include "screen/data_directory.h"

namespace kvr7 {
namespace {

TEST(DataDirectoryTest, IsShareKvr7BesideTheProgramsDirectory) {
  struct Case {
    const char* program;
    const char* expected;
  };
  const Case cases[] = {
      {"/usr/bin/kvr7", "/usr/share/kvr7"},
      {"/opt/tools/kvr7-1.05/bin/kvr7", "/opt/tools/kvr7-1.05/share/kvr7"},
      {"/home/me/work/build/bin/kvr7", "/home/me/work/build/share/kvr7"},
      {"/bin/kvr7", "/share/kvr7"},
      {"/kvr7", ""},
      {"kvr7", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dataDirectoryBeside(c.program), c.expected) << c.program;
}

}  // namespace
}  // namespace kvr7
