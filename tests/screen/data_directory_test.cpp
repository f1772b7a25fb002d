// The installed data directory is found from where the running program lies, not from a path
// fixed when it was built.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "screen/data_directory.h"

namespace kvr7 {
namespace {

// The test program lies in the build tree's bin/, beside which the build lays out the data.
TEST(DataDirectoryTest, TheRunningProgramsOwnHoldsTheDataFiles) {
  const std::filesystem::path directory = installedDataDirectory();
  EXPECT_EQ(directory, std::filesystem::path(KVR7_BINARY_DIR) / "share/kvr7");
  for (const char* name : {"KVR7.DEV", "KVR7.HLP", "sample.hex", "demo.rsp"})
    EXPECT_TRUE(std::filesystem::is_regular_file(directory / name)) << name;
}

}  // namespace
}  // namespace kvr7
