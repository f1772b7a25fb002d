// The tty line through a real pseudo-terminal pair: the test holds the master side as the far
// end of the cable.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock/posix/fd_wait_handle.h"
#include "platform/lines/fd_line.h"
#include "platform/lines/posix/fd_channel.h"
#include "platform/lines/tty_line.h"
#include "tests/platform/line_pace_expectations.h"
#include "tests/support/fd_reading.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_directory.h"

namespace kvr7 {
namespace {

using support::readable;
using support::readFrom;

// Bytes from the line, waiting on its descriptor as the real clock does.
std::string readLine(Line& line, std::size_t count, int timeoutMs = 1000) {
  std::string got;
  for (int rounds = 0; got.size() < count && rounds < 100; ++rounds) {
    for (int b = line.readByte(); b >= 0 && got.size() < count; b = line.readByte()) {
      got.push_back(static_cast<char>(b));
    }
    if (got.size() < count && line.waitHandle().valid())
      readable(fdOfWaitHandle(line.waitHandle()), timeoutMs / 100);
    line.service(0);
  }
  return got;
}

void writeTo(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

struct PtyPair : ::testing::Test, support::PseudoTerminal {
  void SetUp() override { ASSERT_TRUE(isOpen()); }
  std::unique_ptr<Line> open() {
    OpenedLine opened = openTtyLine(path);
    EXPECT_TRUE(opened) << opened.reason();
    return opened ? opened.take() : nullptr;
  }
  termios slaveSettings() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  speed_t slaveSpeed() const {
    const termios t = slaveSettings();
    return cfgetospeed(&t);
  }
  // The slave side set raw and opened again without blocking, for a line built on it directly;
  // -1 when that fails.
  int rawSlaveDescriptor() const {
    termios raw = slaveSettings();
    cfmakeraw(&raw);
    if (tcsetattr(slave, TCSANOW, &raw) != 0) return -1;
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  }
};

TEST_F(PtyPair, BytesGoBothWaysUnchanged) {
  auto line = open();
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->cts());  // no modem lines on a pseudo-terminal: CTS counts as raised
  const std::string sent = "ON\r\n\x00\x7F\xFF\n\x1B";
  for (const char c : sent) ASSERT_TRUE(line->writeByte(static_cast<std::uint8_t>(c)));
  line->service(0);
  EXPECT_EQ(readFrom(master, sent.size()), sent);

  const std::string answer = "00:1.02\r\n\x03\x11\x13\r";
  writeTo(master, answer);
  EXPECT_EQ(readLine(*line, answer.size()), answer);
  EXPECT_EQ(line->readByte(), -1);
  EXPECT_FALSE(line->failed());
}

// Bytes still gathered when the line closes go out before the settings are put back, so they
// are not translated as the terminal's own settings would (LF to CR LF).
TEST_F(PtyPair, BytesGatheredAtTheCloseGoOutRaw) {
  ASSERT_TRUE(slaveSettings().c_oflag & ONLCR);
  {
    auto line = open();
    ASSERT_TRUE(line);
    for (const char c : std::string("\n\n\n")) {
      ASSERT_TRUE(line->writeByte(static_cast<std::uint8_t>(c)));
    }
  }
  EXPECT_EQ(readFrom(master, 6, 200), "\n\n\n");
}

TEST_F(PtyPair, RawEightBitsAndSettingsPutBackAtTheEnd) {
  const termios before = slaveSettings();
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    auto line = open();
    ASSERT_TRUE(line);
    const termios raw = slaveSettings();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON | ISTRIP));
    EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL), tcflag_t{CS8 | CLOCAL});
    EXPECT_EQ(cfgetospeed(&raw), speed_t{B9600});
    line->setBaud(19200);
    EXPECT_EQ(slaveSpeed(), speed_t{B19200});
    line->setBaud(14400);  // not a rate of the line: the nearest one
    EXPECT_EQ(slaveSpeed(), speed_t{B9600});
  }
  const termios after = slaveSettings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

// Low latency is asked for where the driver has the flag, and put back as found; a driver without
// the flags (a pseudo-terminal's: every PtyPair test opens one) or one that refuses is no error.
TEST(TtyLowLatency, AskedWhereTheDriverHasItAndNoErrorWhereItHasNot) {
  constexpr int kOther = 0x0100;
  struct Case {
    const char* name;
    bool has;      // the driver has the flags
    int found;     // flags found
    bool refuses;  // the driver refuses to set them
    bool asked;    // the flag was set
    bool putBack;  // flags to put back at the close
  };
  for (const Case c :
       {Case{"usb adapter", true, kOther, false, true, true},
        Case{"already low latency", true, kOther | ASYNC_LOW_LATENCY, false, false, false},
        Case{"refused", true, 0, true, true, false},
        Case{"pseudo-terminal", false, 0, false, false, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<int> sets;
    const SerialFlagsAccess access{[&](int* flags) {
                                     *flags = c.found;
                                     return c.has;
                                   },
                                   [&](int flags) {
                                     sets.push_back(flags);
                                     return !c.refuses;
                                   }};
    const std::optional<int> restore = requestLowLatency(access);
    EXPECT_EQ(!sets.empty(), c.asked);
    if (!sets.empty()) {
      EXPECT_EQ(sets.front(), c.found | ASYNC_LOW_LATENCY);
    }
    EXPECT_EQ(restore.has_value(), c.putBack);
    if (restore) {
      EXPECT_EQ(*restore, c.found);
    }
  }
}

TEST(TtySpeed, NearestSupportedRate) {
  const struct {
    std::uint32_t asked, used;
  } cases[] = {{0, 4800},      {600, 4800},    {4800, 4800},     {9600, 9600},
               {14400, 9600},  {19200, 19200}, {28800, 19200},   {38400, 38400},
               {56000, 57600}, {57600, 57600}, {115200, 115200}, {230400, 115200}};
  for (const auto& c : cases) EXPECT_EQ(nearestTtySpeed(c.asked), c.used) << c.asked;
}

TEST_F(PtyPair, DroppedRtsHoldsReadingUntilRaised) {
  auto line = open();
  ASSERT_TRUE(line);
  line->setModemControl(true, false);
  writeTo(master, "HELD");
  ASSERT_TRUE(readable(slave, 1000));  // the bytes are there, in the kernel
  line->service(0);
  EXPECT_EQ(line->readByte(), -1);
  EXPECT_FALSE(line->waitHandle().valid());  // nothing to wake a wait up for
  line->setModemControl(true, true);
  EXPECT_TRUE(line->waitHandle().valid());
  EXPECT_EQ(readLine(*line, 4), "HELD");
}

TEST_F(PtyPair, FarEndGoneMarksTheLineFailed) {
  auto line = open();
  ASSERT_TRUE(line);
  writeTo(master, "A");
  EXPECT_EQ(readLine(*line, 1), "A");
  ::close(master);
  master = -1;
  EXPECT_EQ(line->readByte(), -1);
  EXPECT_TRUE(line->failed());
  EXPECT_FALSE(line->waitHandle().valid());
  EXPECT_FALSE(line->cts());
  EXPECT_FALSE(line->writeByte('x'));
  const std::string failure = line->failure();
  EXPECT_EQ(failure.rfind(path + ": ", 0), 0u) << failure;
  // The kernel reports the gone far end as a hang-up or as an I/O error, depending on timing.
  EXPECT_TRUE(failure.find("hung up") != std::string::npos ||
              failure.find("input/output error") != std::string::npos)
      << failure;
  line->service(0);  // nothing more happens on a failed line
  line->setBaud(9600);
  line->setModemControl(true, true);
}

TEST_F(PtyPair, SlowFarEndQueuesAndDropsCtsWithoutBlocking) {
  auto line = open();
  ASSERT_TRUE(line);
  std::string sent;
  // The far end reads nothing: the kernel's buffer fills, then the line's own queue.
  for (int i = 0; i < 1000000 && line->cts(); ++i) {
    const auto byte = static_cast<std::uint8_t>('0' + i % 75);
    ASSERT_TRUE(line->writeByte(byte));
    sent.push_back(static_cast<char>(byte));
  }
  ASSERT_FALSE(line->cts());
  auto& fdLine = static_cast<FdLine&>(*line);
  EXPECT_GE(fdLine.queuedBytes(), FdLine::kQueueCtsLimit);
  std::string got;
  while (got.size() < sent.size()) {
    const std::string more = readFrom(master, sent.size() - got.size(), 200);
    if (more.empty()) break;
    got += more;
    line->service(0);
  }
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  EXPECT_EQ(fdLine.queuedBytes(), 0u);
  EXPECT_TRUE(line->cts());
}

// A pseudo-terminal takes 20 KB before it refuses: the line keeps the PC to the baud rate
// itself, a short slack ahead of what the wire can have carried (the line's time is the clock's,
// as service() hands it over).
TEST_F(PtyPair, TheLineKeepsThePcToTheBaudRate) {
  auto line = open();
  ASSERT_TRUE(line);
  support::expectThePaceOfTheWire(*line, 1'000'000,
                                  [&](std::uint64_t count) { readFrom(master, count, 200); });
}

// A line over the raw slave side that counts its writes to the descriptor.
class CountingLine final : public FdLine {
 public:
  explicit CountingLine(int fd) : FdLine(std::make_unique<FdChannel>(fd), "counted") {}
  void setBaud(std::uint32_t baud) override { (void)baud; }
  int writes = 0;
  int reads = 0;

 protected:
  std::ptrdiff_t writeSome(const std::uint8_t* data, std::size_t size) override {
    ++writes;
    return FdLine::writeSome(data, size);
  }
  std::ptrdiff_t readSome(std::uint8_t* data, std::size_t size) override {
    ++reads;
    return FdLine::readSome(data, size);
  }
};

// An empty descriptor is asked once between two services, however often the line is touched;
// what arrives meanwhile is handed out after the next service.
TEST_F(PtyPair, AnEmptyDescriptorIsReadOncePerService) {
  const int fd = rawSlaveDescriptor();
  ASSERT_GE(fd, 0);
  CountingLine line(fd);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(line.readByte(), -1);
  EXPECT_EQ(line.reads, 1);
  writeTo(master, "AB");
  ASSERT_TRUE(readable(fd, 1000));
  EXPECT_EQ(line.readByte(), -1);
  line.service(0);
  EXPECT_EQ(line.readByte(), 'A');
  EXPECT_EQ(line.readByte(), 'B');
  EXPECT_EQ(line.readByte(), -1);
  EXPECT_EQ(line.readByte(), -1);
  EXPECT_EQ(line.reads, 2);  // the short read of the bytes emptied the descriptor
}

// A stream handed over byte by byte costs a write per gathering of bytes, not per byte; a full
// descriptor is not written at every touch either.
TEST_F(PtyPair, BytesAreGatheredAndAFullDescriptorIsNotWrittenAtEveryTouch) {
  const int fd = rawSlaveDescriptor();
  ASSERT_GE(fd, 0);
  CountingLine line(fd);

  // A byte to a quiet line waits for the next service.
  ASSERT_TRUE(line.writeByte('!'));
  EXPECT_EQ(line.writes, 0);
  line.service(0);
  EXPECT_EQ(line.writes, 1);
  EXPECT_EQ(readFrom(master, 1), "!");

  std::string sent;
  int writesAtRefusal = -1;
  std::size_t sentAtRefusal = 0;
  // The far end reads nothing; as a driver does, the line is asked for CTS before each byte, and
  // the PC services it every 64 bytes.
  for (int i = 0; i < 1000000 && line.cts(); ++i) {
    const auto byte = static_cast<std::uint8_t>('A' + i % 53);
    ASSERT_TRUE(line.writeByte(byte));
    sent.push_back(static_cast<char>(byte));
    if (i % 64 != 63) continue;
    line.service(0);
    if (writesAtRefusal < 0 && line.queuedBytes() > 0) {
      writesAtRefusal = line.writes;
      sentAtRefusal = sent.size();
    }
  }
  ASSERT_GE(writesAtRefusal, 1);
  // Up to the refusal the bytes went out gathered, many to a write; the queue then filled with
  // hardly a write (a service or a retry now and then), although it was touched twice per byte.
  EXPECT_LT(static_cast<std::size_t>(writesAtRefusal) * 8, sentAtRefusal);
  EXPECT_LT(line.writes - writesAtRefusal, 20);
  std::string got;
  while (got.size() < sent.size()) {
    const std::string more = readFrom(master, sent.size() - got.size(), 200);
    if (more.empty()) break;
    got += more;
    line.service(0);  // a service always tries the queue again
  }
  EXPECT_TRUE(got == sent);
  EXPECT_EQ(line.queuedBytes(), 0u);
  EXPECT_TRUE(line.cts());
}

// Bytes handed over are gathered until the next service, however long the line was quiet: a
// command line goes out in one write.
TEST_F(PtyPair, BytesWaitForTheNextServiceAndGoOutInOneWrite) {
  const int fd = rawSlaveDescriptor();
  ASSERT_GE(fd, 0);
  CountingLine line(fd);
  struct Step {
    std::uint64_t serviceAtUs;  // 0: no service before the byte
    char byte;                  // 0: no byte
    int writes;                 // writes to the descriptor after the step
    const char* arrived;        // what the far end has after the step
  };
  const Step steps[] = {
      {10'000, 'S', 0, ""},  // a line that never wrote: gathered all the same
      {0, 'B', 0, ""},       {0, '0', 0, ""},
      {10'300, 0, 1, "SB0"},  // the next service writes what was gathered, in one write
      {0, 'c', 1, ""},       {20'000, 0, 2, "c"},  // a long-quiet line too
      {20'001, 0, 2, ""},                          // a service with nothing gathered writes nothing
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "at " << s.serviceAtUs << " byte " << s.byte);
    if (s.serviceAtUs != 0) line.service(s.serviceAtUs);
    if (s.byte != 0) {
      ASSERT_TRUE(line.writeByte(static_cast<std::uint8_t>(s.byte)));
    }
    EXPECT_EQ(line.writes, s.writes);
    const std::size_t want = std::string(s.arrived).size();
    EXPECT_EQ(want == 0 ? readFrom(master, 1, 20) : readFrom(master, want), s.arrived);
  }
}

// A stream handed over between services goes out a whole chunk at a time, and
// CTS stays raised while the descriptor takes it: the driver never waits for the gathering (a
// wait that the real clock may stretch to an idle poll of 20 ms).
TEST_F(PtyPair, AFastStreamGoesOutInWholeChunksWithoutDroppingCts) {
  const int fd = rawSlaveDescriptor();
  ASSERT_GE(fd, 0);
  CountingLine line(fd);
  line.service(10'000);
  std::string sent;
  for (int i = 0; i < 1 + 3 * static_cast<int>(FdLine::kWriteChunk) + 100; ++i) {
    ASSERT_TRUE(line.cts()) << "byte " << i;
    const auto byte = static_cast<std::uint8_t>('A' + i % 53);
    ASSERT_TRUE(line.writeByte(byte));
    sent.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(line.writes, 3);  // three whole chunks; 101 gathered
  EXPECT_EQ(line.queuedBytes(), 101u);
  line.service(10'100);
  EXPECT_EQ(line.writes, 4);
  EXPECT_EQ(readFrom(master, sent.size()), sent);
}

TEST_F(PtyPair, SecondOpenIsBusy) {
  auto line = open();
  ASSERT_TRUE(line);
  OpenedLine second = openTtyLine(path);
  EXPECT_FALSE(second);
  EXPECT_EQ(second.reason(), path + ": busy (another program is using the device)");
  line.reset();
  second = openTtyLine(path);
  EXPECT_TRUE(second) << second.reason();  // free again once closed
}

// The error of opening path, as a user without special rights sees it.
std::string openErrorAsUser(const std::string& path) {
  if (geteuid() != 0) {
    const OpenedLine opened = openTtyLine(path);
    EXPECT_FALSE(opened);
    return opened.reason();
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string error = "could not drop root";
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      const OpenedLine line = openTtyLine(path);
      error = line ? "opened" : line.reason();
    }
    (void)!::write(pipeFds[1], error.data(), error.size());
    _exit(0);
  }
  ::close(pipeFds[1]);
  std::string error = readFrom(pipeFds[0], 4096, 5000);
  ::close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return error;
}

TEST(TtyOpen, ErrorsNameThePathAndTheReason) {
  const support::TempDirectory dir("kvr7-tty");
  ASSERT_FALSE(dir.path.empty());
  ::chmod(dir.path.c_str(), 0755);
  const std::string locked = (dir.path / "locked").string();
  const std::string plain = (dir.path / "plain").string();
  for (const std::string& f : {locked, plain}) {
    FILE* file = std::fopen(f.c_str(), "w");
    ASSERT_TRUE(file);
    std::fclose(file);
  }
  ::chmod(locked.c_str(), 0);
  ::chmod(plain.c_str(), 0666);

  OpenedLine opened = openTtyLine("/dev/kvr7-no-such-tty");
  EXPECT_FALSE(opened);
  std::string error = opened.reason();
  EXPECT_EQ(
      error,
      "/dev/kvr7-no-such-tty: no such device; is the adapter plugged in? ls /dev/serial/by-id "
      "lists the adapters");
  opened = openTtyLine(plain);
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.reason(), plain + ": not a serial device");
  error = openErrorAsUser(locked);
  EXPECT_EQ(error.rfind(locked + ": permission denied; ", 0), 0u) << error;
  EXPECT_EQ(ttyOpenReason(locked, EBUSY), "busy (another program is using the device)");
}

// Joining the device's group is advised only when that group may read and write it: a device of
// root:root 0600 or of root:tty 0620 (a console) has no group to join.
TEST(TtyOpen, PermissionAdviceNamesAGroupOnlyWhenItMayReadAndWrite) {
  const std::string joinDialout =
      "permission denied; the device is open to group dialout: join it (sudo usermod -aG dialout "
      "$USER) and log in again";
  const std::string ownerOnly =
      "permission denied; only root may read and write the device (no group may): a udev rule "
      "can give it to a group (see 60-kvr7.rules.example in share/doc/kvr7)";
  const struct {
    unsigned mode;
    std::string group, reason;
  } cases[] = {
      {0020660, "dialout", joinDialout}, {0020670, "dialout", joinDialout},
      {0020600, "root", ownerOnly},      {0020620, "tty", ownerOnly},
      {0020640, "dialout", ownerOnly},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(permissionDeniedReason(c.mode, "root", c.group), c.reason) << std::oct << c.mode;
  }
}

// The same advice from the owner, group and mode of a real file, opened by a user without rights.
TEST(TtyOpen, PermissionAdviceFollowsTheFilesOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another group";
  const support::TempDirectory dir("kvr7-tty");
  ASSERT_FALSE(dir.path.empty());
  ::chmod(dir.path.c_str(), 0755);
  const std::string device = (dir.path / "device").string();
  FILE* file = std::fopen(device.c_str(), "w");
  ASSERT_TRUE(file);
  std::fclose(file);
  const struct {
    gid_t gid;
    mode_t mode;
    std::string reasonStart;
  } cases[] = {
      {0, 0600, "permission denied; only root may read and write the device"},
      {5, 0620, "permission denied; only root may read and write the device"},
      {20, 0660, "permission denied; the device is open to group "},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chown(device.c_str(), 0, c.gid), 0);
    ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
    const std::string error = openErrorAsUser(device);
    EXPECT_EQ(error.rfind(device + ": " + c.reasonStart, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace kvr7
