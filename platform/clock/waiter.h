// The one place where the programs sleep: until one of up to two wait handles signals input, a
// time-out passes or a signal comes.  One implementation per operating system (posix/).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock/wait_handle.h"

namespace kvr7 {

struct WaitOutcome {
  // False when the sleep failed for good or was interrupted (see interrupted).
  bool slept = false;
  // The sleep was cut short by a signal.
  bool interrupted = false;
  // Which of the handles signalled input (or hang-up, or an error to be read).
  bool firstReady = false;
  bool secondReady = false;
};

// Sleeps until first or second (either may be no handle) signals, or timeoutUs passes (nothing:
// no time-out).
WaitOutcome waitForHandles(WaitHandle first, WaitHandle second,
                           std::optional<std::uint64_t> timeoutUs);

// CLOCK_MONOTONIC or its like in nanoseconds, read without a system call where the system allows.
std::uint64_t readMonotonicNs();

}  // namespace kvr7
