// How a descriptor line reads what streams in: a burst after another is gathered for a few
// milliseconds and read with one read, no read finds the descriptor empty while a stream runs,
// and a byte sent to the far end ends the gathering so its answer is read at once.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/lines/fd_line.h"

namespace kvr7 {
namespace {

// A descriptor line that counts its reads.
class CountingLine final : public FdLine {
 public:
  explicit CountingLine(int fd) : FdLine(fd, "pair") {}
  void setBaud(std::uint32_t) override {}
  int reads = 0;
  int emptyReads = 0;

 protected:
  ssize_t readSome(std::uint8_t* data, std::size_t size) override {
    ++reads;
    const ssize_t n = ::read(fd(), data, size);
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
  // What the PC takes after a service, as its UART would.
  std::string take() {
    line_->service(monotonicUs());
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
  // together, they are a stream.
  for (int burst = 1; burst <= FdLine::kStreamReads; ++burst) {
    const std::string bytes = "burst-" + std::to_string(burst) + ".";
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
  EXPECT_EQ(line_->waitFd(), -1);
  const std::uint64_t due = line_->nextServiceUs(now);
  EXPECT_GT(due, now);
  EXPECT_LE(due, now + FdLine::kStreamHoldUs);

  std::this_thread::sleep_for(std::chrono::microseconds(FdLine::kStreamHoldUs + 1000));
  EXPECT_EQ(take(), "burst-a.burst-b.");
  EXPECT_EQ(line_->reads, readsSoFar + 1);  // both bursts in one read
  EXPECT_EQ(line_->emptyReads, 0);

  // Sending ends the hold, and the bursts of a short answer after it (a dump row) are read as
  // soon as they are there.
  ASSERT_TRUE(line_->writeByte('Q'));
  for (int burst = 1; burst < FdLine::kStreamReads; ++burst) {
    const std::string bytes = "answer-" + std::to_string(burst);
    farSends(bytes);
    EXPECT_EQ(take(), bytes);
  }
}

TEST_F(FdLineReads, AQuietDescriptorIsWatchedAndReadOnlyAfterTheNextService) {
  EXPECT_EQ(take(), "");
  EXPECT_EQ(line_->emptyReads, 1);
  EXPECT_EQ(line_->waitFd() >= 0, true);
  EXPECT_EQ(line_->nextServiceUs(monotonicUs()), Line::kNoServiceDue);
  // A lone answer is read at the next service, whatever came before.
  farSends("00\r\n");
  EXPECT_EQ(take(), "00\r\n");
}

}  // namespace
}  // namespace kvr7
