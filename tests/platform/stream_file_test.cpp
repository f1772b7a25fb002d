// The programs' own record files hold exactly the bytes written, on every system.
#include "platform/base/stream_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/file_contents.h"

namespace kvr7 {
namespace {

std::filesystem::path fromUtf8(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

TEST(StreamFile, HoldsExactlyTheBytesWrittenUnderAUtf8Name) {
  // Every byte value, and the three a runtime's text mode changes: CR, LF (gains a CR before it)
  // and 0x1A (ends a text-mode read).
  std::string bytes = "\x1A\r\n\n\r\x1A";
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  const std::string path = ::testing::TempDir() +
                           "kvr7-\xE3\x83\x88\xE3\x83\xAC\xE3\x83\xBC\xE3\x82\xB9.txt";  // トレース
  std::FILE* f = createStreamFile(path);
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_EQ(support::readFile(fromUtf8(path)), bytes);
  // Created again: emptied first.
  f = createStreamFile(path);
  ASSERT_NE(f, nullptr);
  std::fputs("x\n", f);
  std::fclose(f);
  EXPECT_EQ(support::readFile(fromUtf8(path)), "x\n");
  std::filesystem::remove(fromUtf8(path));
}

TEST(StreamFile, AFileThatCannotBeMadeSaysWhy) {
  errno = 0;
  EXPECT_EQ(createStreamFile(::testing::TempDir() + "kvr7-no-such-dir/trace.txt"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace kvr7
