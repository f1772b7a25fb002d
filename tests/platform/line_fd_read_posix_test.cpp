// How a descriptor line reads what streams in: a burst after another is gathered for a few
// milliseconds and read with one read, no read finds the descriptor empty while a stream runs,
// a byte sent to the far end ends the gathering so its answer is read at once, and under the
// clock's polls an answer costs one read.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/lines/fd_line.h"
#include "platform/lines/posix/fd_channel.h"

namespace kvr7 {
namespace {

// A descriptor line that counts its reads.
class CountingLine final : public FdLine {
 public:
  explicit CountingLine(int fd) : FdLine(std::make_unique<FdChannel>(fd), "pair") {}
  void setBaud(std::uint32_t) override {}
  int reads = 0;
  int emptyReads = 0;

 protected:
  std::ptrdiff_t readSome(std::uint8_t* data, std::size_t size) override {
    ++reads;
    const std::ptrdiff_t n = FdLine::readSome(data, size);
    if (n < 0) ++emptyReads;
    return n;
  }
};

class FdLineReads : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    line_ = std::make_unique<CountingLine>(fds[0]);
    far_ = fds[1];
  }
  void TearDown() override {
    line_.reset();
    if (far_ >= 0) ::close(far_);
  }
  void farSends(const std::string& bytes) {
    ASSERT_EQ(::write(far_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the PC takes after a service at the line's time nowUs, as its UART would.
  std::string take(std::uint64_t nowUs = monotonicUs()) {
    line_->service(nowUs);
    std::string got;
    for (int b = line_->readByte(); b >= 0; b = line_->readByte())
      got.push_back(static_cast<char>(b));
    return got;
  }
  std::unique_ptr<CountingLine> line_;
  int far_ = -1;
};

TEST_F(FdLineReads, BurstsOfAStreamAreGatheredAndReadOnceWithoutEmptyReads) {
  // The first bursts of an answer are read as they come; from the kStreamReads-th on, close
  // together and longer than a short answer, they are a stream.
  for (int burst = 1; burst <= FdLine::kStreamReads; ++burst) {
    const std::string bytes = "burst-" + std::to_string(burst) + ". of a long answer";
    farSends(bytes);
    EXPECT_EQ(take(), bytes);
  }
  const int readsSoFar = line_->reads;

  // The next bursts stay in the descriptor until the hold is over; the line is not watched then,
  // and says when it wants its next service.
  farSends("burst-a.");
  farSends("burst-b.");
  const std::uint64_t now = monotonicUs();
  EXPECT_EQ(take(), "");
  EXPECT_EQ(line_->reads, readsSoFar);
  EXPECT_FALSE(line_->waitHandle().valid());
  const std::uint64_t due = line_->nextServiceUs(now);
  EXPECT_GT(due, now);
  EXPECT_LE(due, now + FdLine::kStreamHoldUs);

  std::this_thread::sleep_for(std::chrono::microseconds(FdLine::kStreamHoldUs + 1000));
  EXPECT_EQ(take(), "burst-a.burst-b.");
  EXPECT_EQ(line_->reads, readsSoFar + 1);  // both bursts in one read
  EXPECT_EQ(line_->emptyReads, 0);

  // Sending ends the hold, and every burst of a short answer after it (a dump row coming in
  // byte by byte) is read as soon as it is there: its last byte is never held back.
  ASSERT_TRUE(line_->writeByte('Q'));
  for (int burst = 1; burst <= 16; ++burst) {
    const std::string bytes = "a" + std::to_string(burst % 10);
    farSends(bytes);
    EXPECT_EQ(take(), bytes);
  }
}

// On the line's own time: the PC wakes a little after each hold, and every such read starts the
// next hold; once the stream has lasted, the holds are longer.
TEST_F(FdLineReads, AStreamIsHeldFromOneReadToTheNextAndLongerOnceItHasLasted) {
  std::uint64_t t = 1'000'000;
  for (int burst = 1; burst <= FdLine::kStreamReads; ++burst, t += 1000) {
    farSends("burst of a long answer.");
    EXPECT_EQ(take(t), "burst of a long answer.");
  }
  const std::uint64_t streamBegan = t - 1000;
  std::uint64_t hold = FdLine::kStreamHoldUs;
  for (int round = 0; t - streamBegan < FdLine::kLongStreamUs + 2 * hold; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_FALSE(line_->waitHandle().valid());
    const std::uint64_t due = line_->nextServiceUs(t);
    ASSERT_NE(due, Line::kNoServiceDue);
    // The bursts that came meanwhile; the PC wakes 700 us after the hold ends.
    farSends("stream..");
    EXPECT_EQ(take(due - 1), "");
    t = due + 700;
    EXPECT_EQ(take(t), "stream..");
    if (t - streamBegan >= FdLine::kLongStreamUs) hold = FdLine::kLongStreamHoldUs;
    EXPECT_EQ(line_->nextServiceUs(t), t + hold);
  }
  EXPECT_EQ(hold, FdLine::kLongStreamHoldUs);
  EXPECT_EQ(line_->emptyReads, 0);
}

// Where the clock polls the descriptor, an answer is read once, and the descriptor it emptied is
// not read again at the services that follow until a poll finds it readable.
TEST_F(FdLineReads, UnderPollsAnAnswerIsReadOnceWithoutAnEmptyReadAfterIt) {
  line_->polled(false);
  EXPECT_EQ(take(), "");
  const int readsBefore = line_->reads;
  farSends("00\r\n");
  line_->polled(true);
  EXPECT_EQ(take(), "00\r\n");
  EXPECT_EQ(take(), "");
  line_->polled(false);
  EXPECT_EQ(take(), "");
  EXPECT_EQ(line_->reads, readsBefore + 1);
  EXPECT_TRUE(line_->waitHandle().valid());
  farSends("01\r\n");
  line_->polled(true);
  EXPECT_EQ(take(), "01\r\n");
  EXPECT_EQ(line_->reads, readsBefore + 2);
}

// The same through the real clock's waits: the first look finds the line empty, the answer that
// comes later is read once, and the quiet steps after it read nothing.
TEST_F(FdLineReads, RealClockWaitsReadAnAnswerOnceAndOtherwiseOnlyPoll) {
  struct LineSource final : WaitSource {
    explicit LineSource(CountingLine& l) : line(l) {}
    WaitHandle waitHandle() const override { return line.waitHandle(); }
    void waitHandlePolled(bool readable) override { line.polled(readable); }
    void service(std::uint64_t nowUs) override {
      line.service(nowUs);
      for (int b = line.readByte(); b >= 0; b = line.readByte()) {
        got.push_back(static_cast<char>(b));
        ++taken;
      }
    }
    std::uint64_t nextServiceUs(std::uint64_t nowUs) const override {
      return line.nextServiceUs(nowUs);
    }
    std::uint64_t progress() const override { return taken; }
    CountingLine& line;
    std::string got;
    std::uint64_t taken = 0;
  };
  RealClock clock;
  LineSource source(*line_);
  clock.setWaitSource(&source);
  std::thread peer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    farSends("00\r\n");
  });
  const std::uint64_t start = clock.nowUs();
  while (source.got.size() < 4 && clock.nowUs() - start < 2'000'000) clock.waitMs(1);
  peer.join();
  for (int step = 0; step < 5; ++step) clock.waitMs(1);
  clock.setWaitSource(nullptr);
  EXPECT_EQ(source.got, "00\r\n");
  EXPECT_EQ(line_->reads, 2);  // the first look, and the answer
  EXPECT_EQ(line_->emptyReads, 1);
}

TEST_F(FdLineReads, AQuietDescriptorIsWatchedAndReadOnlyAfterTheNextService) {
  EXPECT_EQ(take(), "");
  EXPECT_EQ(line_->emptyReads, 1);
  EXPECT_EQ(line_->waitHandle().valid(), true);
  EXPECT_EQ(line_->nextServiceUs(monotonicUs()), Line::kNoServiceDue);
  // A lone answer is read at the next service, whatever came before.
  farSends("00\r\n");
  EXPECT_EQ(take(), "00\r\n");
}

}  // namespace
}  // namespace kvr7
