// The waiter on Windows: WaitForMultipleObjects on the handles, the wake event of the control
// handler and, for a time-out, a high-resolution waitable timer (the plain time-out of a wait
// counts in the system's 15.6 ms ticks, where the link's steps are of 1 ms).  The time comes from
// the performance counter.
#include <windows.h>

#include <cstdint>

#include "platform/clock/waiter.h"
#include "platform/clock/windows/handle_wait_handle.h"
#include "platform/clock/windows/wake_event.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace kvr7 {
namespace {

// Auto-reset: a wake is taken by the one sleep it ends.  Made on first use; lives with the
// process, as the signal dispositions it stands for do.
HANDLE wakeEvent() {
  static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}

// One timer per thread that sleeps (kvr7sim's serving and a test's threads sleep too); nullptr
// where the system has no high-resolution timers.
HANDLE sleepTimer() {
  thread_local const HANDLE timer = CreateWaitableTimerExW(
      nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  return timer;
}

bool signalled(HANDLE handle) {
  return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

}  // namespace

void wakeWaiters() {
  SetEvent(wakeEvent());
}

WaitOutcome waitForHandles(WaitHandle first, WaitHandle second,
                           std::optional<std::uint64_t> timeoutUs) {
  HANDLE handles[4];
  DWORD count = 0;
  const HANDLE firstHandle = handleOfWaitHandle(first);
  const HANDLE secondHandle = handleOfWaitHandle(second);
  if (first.valid()) handles[count++] = firstHandle;
  if (second.valid()) handles[count++] = secondHandle;
  const DWORD wakeIndex = count;
  handles[count++] = wakeEvent();
  DWORD timeoutMs = INFINITE;
  if (timeoutUs) {
    const HANDLE timer = sleepTimer();
    LARGE_INTEGER due;
    // Relative, in 100 ns units.
    due.QuadPart = -static_cast<LONGLONG>(*timeoutUs * 10u);
    if (timer != nullptr && *timeoutUs > 0 &&
        SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      handles[count++] = timer;
    } else {
      // Rounded up: a sleep shorter than asked for would come back to a wait with nothing done.
      timeoutMs = static_cast<DWORD>((*timeoutUs + 999u) / 1000u);
    }
  }
  const DWORD result = WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
  WaitOutcome outcome;
  if (result == WAIT_FAILED) return outcome;
  if (result == WAIT_OBJECT_0 + wakeIndex) {
    outcome.interrupted = true;
    return outcome;
  }
  outcome.slept = true;
  outcome.firstReady = first.valid() && signalled(firstHandle);
  outcome.secondReady = second.valid() && signalled(secondHandle);
  return outcome;
}

std::uint64_t readMonotonicNs() {
  static const std::uint64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<std::uint64_t>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
  // Whole seconds and the rest apart, so that the product cannot overflow.
  return ticks / frequency * 1'000'000'000u + ticks % frequency * 1'000'000'000u / frequency;
}

}  // namespace kvr7
