// Standard input as kvr7c reads it: whole lines, with the rest of an over-long line consumed.
#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/line_input.h"
#include "platform/base/text.h"

namespace kvr7 {
namespace {

std::vector<std::string> allLines(LineInput& input) {
  std::vector<std::string> lines;
  std::string line;
  while (input.readLine(line)) lines.push_back(line);
  return lines;
}

TEST(LineInputTest, ReadsLinesFromADescriptorWithoutTakingMore) {
#ifdef _WIN32
  GTEST_SKIP() << "the descriptor line input on a POSIX pipe";
#else
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string longLine(3000, 'x');
  const std::string text = "T27\r\n\n" + longLine + "\nB0,FF";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  FdLineInput input(fds[0], nullptr);
  const std::vector<std::string> lines = allLines(input);
  close(fds[0]);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "T27");
  EXPECT_EQ(lines[1], "");
  // Too long to be a command, and still known to be so; the next line is not touched.
  EXPECT_GT(lines[2].size(), 128u);
  EXPECT_LE(lines[2].size(), LineInput::kKeptBytes);
  EXPECT_EQ(lines[3], "B0,FF");
#endif
}

TEST(LineInputTest, Utf8LinesBecomeCodePage932) {
  StringLineInput typed("LH データ.hex\nQ\n");
  Utf8LineInput input(typed);
  EXPECT_EQ(allLines(input), (std::vector<std::string>{sjis("LH データ.hex"), "Q"}));
}

// Bytes that are not UTF-8 are not turned into "?" (the command list) but passed on as typed.
TEST(LineInput, TypedBytesThatAreNotUtf8PassUnchanged) {
  const std::string garbage = "\xAF\xC4 W\xFF\x80";
  StringLineInput typed(garbage + "\n\xE3\x83\n");
  Utf8LineInput input(typed);
  EXPECT_EQ(allLines(input), (std::vector<std::string>{garbage, "\xE3\x83"}));
}

}  // namespace
}  // namespace kvr7
