// A line opened by its path that went away (the far end of a pseudo-terminal closed, as an
// adapter pulled out) and is opened again by that path once it is back.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/lines/reopening_line.h"
#include "platform/lines/tty_line.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_directory.h"

namespace kvr7 {
namespace {

namespace fs = std::filesystem;

using Pty = support::PseudoTerminal;

// Moves the link at link to target.
void pointTo(const fs::path& link, const std::string& target) {
  std::error_code ignored;
  fs::remove(link, ignored);
  fs::create_symlink(target, link);
}

std::string readSome(int fd) {
  std::string got;
  for (int i = 0; i < 100 && got.empty(); ++i) {
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) got.assign(buffer, static_cast<std::size_t>(n));
    if (got.empty()) usleep(2000);
  }
  return got;
}

TEST(ReopeningLine, AFailedLineIsOpenedAgainByItsPathWithTheSpeedItHad) {
  const support::TempDirectory scratch("line_reopen");
  ASSERT_FALSE(scratch.path.empty());
  const fs::path dir = scratch.path;
  const fs::path link = dir / "line";
  Pty first;
  ASSERT_TRUE(first.isOpen());
  pointTo(link, first.path);
  const ReopeningLine::Opener opener = [&link] { return openTtyLine(link.string()); };
  OpenedLine firstOpen = opener();
  const std::string error = firstOpen.reason();
  ReopeningLine line(firstOpen ? firstOpen.take() : nullptr, opener);
  ASSERT_FALSE(line.failed()) << error;
  line.setBaud(19200);
  line.setModemControl(true, true);
  EXPECT_TRUE(line.reopen());  // a working line stays as it is
  EXPECT_EQ(line.reopenings(), 0);

  first.close();  // pulled out
  for (int i = 0; i < 10 && !line.failed(); ++i) {
    line.service(0);
    line.readByte();
  }
  ASSERT_TRUE(line.failed());
  EXPECT_TRUE(line.reopenable());
  EXPECT_FALSE(line.writeByte('x'));
  // Not back yet: the attempt fails at once and says why; the line stays failed.
  pointTo(link, (dir / "gone").string());
  EXPECT_FALSE(line.reopen());
  EXPECT_TRUE(line.failed());
  EXPECT_NE(line.failure().find("no such device"), std::string::npos) << line.failure();

  Pty second;  // plugged in again
  ASSERT_TRUE(second.isOpen());
  pointTo(link, second.path);
  ASSERT_TRUE(line.reopen()) << line.failure();
  EXPECT_FALSE(line.failed());
  EXPECT_EQ(line.reopenings(), 1);
  termios t{};
  ASSERT_EQ(tcgetattr(second.slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t{B19200});
  for (const char c : std::string("ON\r\n"))
    ASSERT_TRUE(line.writeByte(static_cast<std::uint8_t>(c)));
  line.service(1000);
  EXPECT_EQ(readSome(second.master), "ON\r\n");
}

}  // namespace
}  // namespace kvr7
