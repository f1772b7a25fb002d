// The line trace around a scripted inner line, on the virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/lines/trace_line.h"
#include "tests/support/file_contents.h"

namespace kvr7 {
namespace {

// An inner line that hands out scripted bytes and keeps what it was given.
struct FakeLine final : Line {
  // What the fake was given lives outside it, since the trace owns the fake and destroys it with
  // itself. A test can so still check these values after closing the line.
  struct Seen {
    std::string sent;
    std::vector<std::uint32_t> bauds;
    bool dtr = false, rts = false;
  };
  explicit FakeLine(Seen& seen) : seen_(seen) {}
  void setBaud(std::uint32_t baud) override { seen_.bauds.push_back(baud); }
  void setModemControl(bool dtr, bool rts) override {
    seen_.dtr = dtr;
    seen_.rts = rts;
  }
  // The PC sees CTS only when the far end raises it and the line's own queue has room; peerCts()
  // leaves the queue out, so the two can differ.
  bool cts() override { return ctsRaised && !queueFull; }
  bool peerCts() override { return ctsRaised; }
  bool writeByte(std::uint8_t byte) override {
    // A refused byte is not kept, so sent holds accepted bytes only.
    if (refuse) return false;
    seen_.sent.push_back(static_cast<char>(byte));
    return true;
  }
  int readByte() override {
    if (incoming.empty()) return -1;
    // Without the cast, byte 0xFF would come out as -1 where char is signed, and read as "nothing
    // there".
    const int b = static_cast<unsigned char>(incoming.front());
    incoming.pop_front();
    return b;
  }
  bool failed() const override { return !reason.empty(); }
  std::string failure() const override { return reason; }

  bool ctsRaised = true;
  bool queueFull = false;  // the line's own transmit queue holds the PC back
  bool refuse = false;
  std::deque<char> incoming;
  // Empty means the line has not failed; setting a text is what makes it fail.
  std::string reason;
  Seen& seen_;
};

using support::readFile;

// The trace without its head, which must name the line, its framing and the local date and time.
std::string body(const std::string& trace) {
  // With no newline, end is npos: the whole text is checked as the head and the body is empty.
  const std::size_t end = trace.find('\n');
  const std::string head = trace.substr(0, end);
  static const std::regex kHead(
      R"(\+0\.000000 trace of COM1 \(tcp://127\.0\.0\.1:5000\), 8N1, begun )"
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4})");
  EXPECT_TRUE(std::regex_match(head, kHead)) << head;
  return end == std::string::npos ? std::string() : trace.substr(end + 1);
}

struct Trace : ::testing::Test {
  VirtualClock clock{5'000'000};  // the trace counts from its own start
  // Declared before line, as the clock is, so both are destroyed after it: the fake keeps a
  // reference to seen and the trace was given the clock's address.
  FakeLine::Seen seen;
  // Not owned: it points into the line the trace holds and dangles once finished() has run.
  FakeLine* inner = nullptr;
  std::unique_ptr<Line> line;
  // The test's name keeps tests from sharing a trace file.
  std::string path = ::testing::TempDir() + "kvr7-trace-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";

  void SetUp() override {
    auto fake = std::make_unique<FakeLine>(seen);
    // The pointer must be taken before the move, which leaves fake empty.
    inner = fake.get();
    OpenedLine opened = openTraceLine(std::move(fake), path, &clock, "COM1 (tcp://127.0.0.1:5000)");
    ASSERT_TRUE(opened) << opened.reason();
    line = opened.take();
  }
  void TearDown() override { std::remove(path.c_str()); }

  // Sends text one byte per stepUs.
  void send(const std::string& text, std::uint64_t stepUs = 1000) {
    for (const char c : text) {
      ASSERT_TRUE(line->writeByte(static_cast<std::uint8_t>(c)));
      // The clock moves after the byte, so a byte is stamped with the time before its step: 12
      // bytes from 0 at 1000 us leave the clock at 12 ms.
      clock.advanceUs(stepUs);
    }
  }
  // Receives text one byte per stepUs.
  void receive(const std::string& text, std::uint64_t stepUs = 1000) {
    for (const char c : text) {
      inner->incoming.push_back(c);
      ASSERT_EQ(line->readByte(), static_cast<unsigned char>(c));
      clock.advanceUs(stepUs);
    }
  }
  // Closing the line first makes the trace write the burst it still holds; neither line nor inner
  // may be used afterwards.
  std::string finished() {
    line.reset();
    return readFile(path);
  }
};

TEST_F(Trace, BytesAreRecordedInBurstsWithTimes) {
  send("PG0,7FFF,0\r\n");
  // 12 ms of sending and this pause put the answer at 0.052.
  clock.advanceUs(40000);
  EXPECT_EQ(line->readByte(), -1);  // nothing arrived: nothing recorded
  receive("00:7F3A\r\n");
  send("0123456789ABCDEF0123");  // 20 bytes: a full burst and the rest
  send("ab", 1000);
  // c comes 1 ms after b, at 0.083, and joins its burst; d follows 3 ms later, at 0.086, and
  // starts a new one.
  send("cd", 3000);  // a pause ends the burst
  receive("x");      // so does the other direction
  // The length is given because the text ends in a zero byte, which would otherwise be cut off.
  send(std::string("\x1B\xFF\x00", 3));
  EXPECT_EQ(body(finished()),
            "+0.000000 PC> 50 47 30 2C 37 46 46 46 2C 30 0D 0A              |PG0,7FFF,0..|\n"
            "+0.052000 PC< 30 30 3A 37 46 33 41 0D 0A                       |00:7F3A..|\n"
            "+0.061000 PC> 30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46  |0123456789ABCDEF|\n"
            "+0.077000 PC> 30 31 32 33 61 62 63                             |0123abc|\n"
            "+0.086000 PC> 64                                               |d|\n"
            "+0.089000 PC< 78                                               |x|\n"
            "+0.090000 PC> 1B FF 00                                         |...|\n");
  EXPECT_EQ(seen.sent.size(), 39u);  // everything reached the inner line
}

TEST_F(Trace, SignalChangesAndFailureGetLinesOfTheirOwn) {
  line->setBaud(9600);
  line->setBaud(9600);  // unchanged: not recorded
  line->setModemControl(true, true);
  // CTS is recorded when it is asked for: the first answer gives a line, the same answer again
  // gives none.
  EXPECT_TRUE(line->cts());
  EXPECT_TRUE(line->cts());
  send("ON");
  // Only RTS changed, so DTR is left out of the record. The two bytes before took 1 ms each, hence
  // 0.002.
  line->setModemControl(true, false);  // ends the burst before it
  inner->ctsRaised = false;
  EXPECT_FALSE(line->cts());
  line->setBaud(38400);
  line->setModemControl(false, false);
  inner->refuse = true;
  inner->reason = "127.0.0.1:5000: connection closed by the peer";
  EXPECT_FALSE(line->writeByte('X'));  // refused bytes are not recorded as sent
  EXPECT_TRUE(line->failed());
  EXPECT_EQ(line->failure(), inner->reason);
  // The failure has been seen through several calls by now, yet the trace names it once.
  line->service(0);
  EXPECT_EQ(body(finished()),
            "+0.000000 speed 9600\n"
            "+0.000000 DTR on RTS on\n"
            "+0.000000 CTS on\n"
            "+0.000000 PC> 4F 4E                                            |ON|\n"
            "+0.002000 RTS off\n"
            "+0.002000 CTS off\n"
            "+0.002000 speed 38400\n"
            "+0.002000 DTR off\n"
            "+0.002000 line failed: 127.0.0.1:5000: connection closed by the peer\n");
  // The repeated 9600 is left out of the trace only; the inner line still gets it.
  EXPECT_EQ(seen.bauds, (std::vector<std::uint32_t>{9600, 9600, 38400}));
  EXPECT_FALSE(seen.dtr);
  EXPECT_FALSE(seen.rts);
}

TEST_F(Trace, QuietBurstIsWrittenWhileTheLineLives) {
  send("ON\r");
  // The head is in the file already, while the burst is still held back.
  EXPECT_EQ(body(readFile(path)), "");
  // The last byte is already 1 ms old, so the silence is now longer than the gap and service()
  // writes the burst, stamped with its first byte's time.
  clock.advanceUs(TraceLine::kBurstGapUs);
  line->service(clock.nowUs());
  EXPECT_EQ(body(readFile(path)),
            "+0.000000 PC> 4F 4E 0D                                         |ON.|\n");
}

TEST_F(Trace, OnlyTheFarEndsCtsIsTracedNotTheLinesOwnQueue) {
  EXPECT_TRUE(line->cts());
  inner->queueFull = true;
  // Only the queue changed here, so neither this answer nor the next one adds a trace line.
  EXPECT_FALSE(line->cts());  // the PC is still held back
  inner->queueFull = false;
  EXPECT_TRUE(line->cts());
  inner->ctsRaised = false;
  EXPECT_FALSE(line->cts());
  EXPECT_EQ(body(finished()),
            "+0.000000 CTS on\n"
            "+0.000000 CTS off\n");
}

TEST(TraceHead, NamesTheLineItsFramingAndTheLocalTime) {
  const char* zone = std::getenv("TZ");
  // Copied because setenv may overwrite the text zone points to; later zone serves only to tell an
  // unset TZ from a set one.
  const std::string saved = zone != nullptr ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(traceHead("COM2 (/dev/ttyUSB0)", 1798125601),
            "trace of COM2 (/dev/ttyUSB0), 8N1, begun 2026-12-24 15:20:01 +0000");
  if (zone != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // The C library takes up the restored zone here, so later tests do not run in UTC.
  tzset();
}

// The offset is worked out from the local calendar time, whatever the C library's %z would say.
TEST(TraceHead, TheOffsetFromUtcIsHoursAndMinutesEastOrWest) {
  const std::time_t moment = 1798125601;  // 2026-12-24 15:20:01 UTC
  // The day counts as well as the hour: 15:20 UTC plus 12:45 is 28:05, which is 04:05 on the 25th.
  // From the hours alone that would look like a zone to the west.
  const struct {
    int mday, hour, min;
    std::string offset;
  } cases[] = {
      {24, 15, 20, "+0000"}, {25, 0, 20, "+0900"}, {24, 11, 50, "-0330"},
      {25, 4, 5, "+1245"},   {24, 5, 20, "-1000"},
  };
  for (const auto& c : cases) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    // Months count from 0, so 11 is December.
    local.tm_mon = 11;
    local.tm_mday = c.mday;
    local.tm_hour = c.hour;
    local.tm_min = c.min;
    local.tm_sec = 1;
    EXPECT_EQ(utcOffset(local, moment), c.offset) << c.offset;
  }
}

TEST(TraceOpen, ATraceThatCannotBeWrittenIsSaidOnceAndTheLineGoesOn) {
  FakeLine::Seen seen;
  std::vector<std::string> complaints;
  // /dev/full can be opened but refuses every write for want of space, so opening succeeds and the
  // trouble shows only in writing.
  OpenedLine opened = openTraceLine(std::make_unique<FakeLine>(seen), "/dev/full", nullptr, "COM1",
                                    [&](const std::string& why) { complaints.push_back(why); });
  ASSERT_TRUE(opened) << opened.reason();
  std::unique_ptr<Line> line = opened.take();
  for (const char c : std::string("ON\r\nVR\r\n")) {
    EXPECT_TRUE(line->writeByte(static_cast<std::uint8_t>(c)));
  }
  line->setBaud(19200);
  // Closing may write once more, so the complaints are counted after it: there must still be just
  // one.
  line.reset();
  EXPECT_EQ(complaints,
            (std::vector<std::string>{"/dev/full: no space left on device; the trace stops here"}));
  EXPECT_EQ(seen.sent, "ON\r\nVR\r\n");
  EXPECT_EQ(seen.bauds, (std::vector<std::uint32_t>{19200}));
}

TEST(TraceOpen, FileThatCannotBeWrittenIsAnError) {
  FakeLine::Seen seen;
  // The directory does not exist and opening a file does not create it, so this fails at the
  // opening, unlike the full device.
  const std::string path = ::testing::TempDir() + "kvr7-no-such-dir/trace.txt";
  const OpenedLine opened = openTraceLine(std::make_unique<FakeLine>(seen), path, nullptr, "COM1");
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.reason(), path + ": no such file or directory");
}

}  // namespace
}  // namespace kvr7
