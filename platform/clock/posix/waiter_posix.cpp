// The waiter on POSIX: ppoll(2) on descriptors, the time from CLOCK_MONOTONIC (read through the
// vDSO, no system call).
#include <poll.h>
#include <time.h>

#include <cerrno>

#include "platform/clock/waiter.h"

namespace kvr7 {

WaitOutcome waitForHandles(WaitHandle first, WaitHandle second,
                           std::optional<std::uint64_t> timeoutUs) {
  pollfd fds[2];
  nfds_t count = 0;
  // Only valid handles are packed into fds, so second takes index 0 when first is none; -1 marks
  // one not watched.
  int firstIndex = -1, secondIndex = -1;
  if (first.valid()) {
    firstIndex = static_cast<int>(count);
    fds[count++] = pollfd{static_cast<int>(first.native()), POLLIN, 0};
  }
  if (second.valid()) {
    secondIndex = static_cast<int>(count);
    fds[count++] = pollfd{static_cast<int>(second.native()), POLLIN, 0};
  }
  timespec timeout{};
  if (timeoutUs) {
    // 1500000 us becomes 1 s and 500000000 ns; ppoll rejects a tv_nsec of a full second or more.
    timeout = timespec{static_cast<time_t>(*timeoutUs / 1000000u),
                       static_cast<long>((*timeoutUs % 1000000u) * 1000u)};
  }
  // A null timeout sleeps without limit; a zero one only polls.
  const int ready =
      ppoll(count > 0 ? fds : nullptr, count, timeoutUs ? &timeout : nullptr, nullptr);
  WaitOutcome outcome;
  if (ready < 0) {
    outcome.interrupted = errno == EINTR;
    return outcome;
  }
  outcome.slept = true;
  // Any revents bit counts, since poll reports hang-up and errors unasked; after a time-out both
  // stay false.
  outcome.firstReady = firstIndex >= 0 && fds[firstIndex].revents != 0;
  outcome.secondReady = secondIndex >= 0 && fds[secondIndex].revents != 0;
  return outcome;
}

std::uint64_t readMonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened before multiplying: 2 s and 5 ns give 2000000005.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace kvr7
