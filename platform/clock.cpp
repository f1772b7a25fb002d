#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

namespace kvr7 {

void VirtualClock::waitMs(std::uint32_t ms) {
  for (std::uint32_t step = 0; step < ms; ++step) {
    nowUs_ += 1000;
    ++waitedMs_;
    if (source_ != nullptr) source_->service(nowUs_);
  }
}

void VirtualClock::advanceUs(std::uint64_t us) {
  nowUs_ += us;
  if (source_ != nullptr) source_->service(nowUs_);
}

std::uint64_t RealClock::nowUs() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// Sleeps in poll(2) until the step is over.  When the source's descriptor becomes readable the
// source takes the bytes in at once and the wait goes on for the rest of the step.
void RealClock::waitMs(std::uint32_t ms) {
  const std::uint64_t deadline = nowUs() + std::uint64_t{ms} * 1000u;
  for (;;) {
    const std::uint64_t now = nowUs();
    if (now >= deadline) break;
    const std::uint64_t leftUs = deadline - now;
    const int fd = source_ != nullptr ? source_->waitFd() : -1;
    pollfd pfd{fd, POLLIN, 0};
    timespec timeout{static_cast<time_t>(leftUs / 1000000u),
                     static_cast<long>((leftUs % 1000000u) * 1000u)};
    const int ready = ppoll(fd >= 0 ? &pfd : nullptr, fd >= 0 ? 1 : 0, &timeout, nullptr);
    if (ready < 0 && errno != EINTR) break;
    if (source_ != nullptr) source_->service(nowUs());
    // A descriptor that stays readable although the source took nothing (it holds bytes back
    // while RTS is dropped) would make this loop spin: the source then reports no descriptor.
  }
  if (source_ != nullptr) source_->service(nowUs());
}

}  // namespace kvr7
