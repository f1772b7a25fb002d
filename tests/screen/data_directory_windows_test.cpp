// The installed data directory on Windows: share\kvr7 beside the directory of the running
// program, as an unzipped tree and the build tree lay it out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "screen/data_directory.h"

namespace kvr7 {
namespace {

TEST(DataDirectoryWindows, IsShareKvr7BesideTheProgramsDirectory) {
  struct Case {
    const char* program;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\kvr7\\bin\\kvr7c.exe", "C:\\kvr7\\share\\kvr7"},
      {"D:\\Tools\\kvr7-1.05\\bin\\kvr7c.exe", "D:\\Tools\\kvr7-1.05\\share\\kvr7"},
      {"Z:/work/build-windows/bin/kvr7c.exe", "Z:/work/build-windows\\share\\kvr7"},
      {"C:\\bin\\kvr7c.exe", "C:\\share\\kvr7"},
      {"\\\\server\\tools\\bin\\kvr7c.exe", "\\\\server\\tools\\share\\kvr7"},
      {"\\\\server\\tools\\kvr7c.exe", ""},
      {"C:\\kvr7c.exe", ""},
      {"kvr7c.exe", ""},
      {"bin\\kvr7c.exe", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dataDirectoryBeside(c.program), c.expected) << c.program;
}

}  // namespace
}  // namespace kvr7
