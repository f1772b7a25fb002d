#include "platform/clock/clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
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

std::uint64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t RealClock::nowUs() const {
  return monotonicUs();
}

// Sleeps in poll(2) until the wait is over (see the class comment for how single steps are paced).
void RealClock::waitMs(std::uint32_t ms) {
  std::uint64_t now = nowUs();
  const std::uint64_t sourceSlice = source_ != nullptr ? source_->idleSliceUs() : 0;
  const std::uint64_t slice = sourceSlice != 0 ? sourceSlice : kIdleSliceUs;
  // Waits never run ahead of the present (a step cut short by a byte owes nothing) and never lag
  // behind it by more than the catch-up limit (which leaves room for a sleep of a whole slice).
  const std::uint64_t catchUp = std::max(kCatchUpLimitUs, kCatchUpLimitUs + slice - kIdleSliceUs);
  const bool singleStep = ms == 1;
  const bool continuesRun = singleStep && lastStepEndUs_ != 0 && now >= lastStepEndUs_ &&
                            now - lastStepEndUs_ <= kRunGapUs;
  runSteps_ = continuesRun ? runSteps_ + 1 : (singleStep ? 1 : 0);
  // A pause (a longer wait, or the first steps of a run) lasts its time from now.
  const bool pause = !singleStep || runSteps_ <= kExactSteps;
  if (pause || nominalUs_ > now || nominalUs_ + catchUp < now) nominalUs_ = now;
  nominalUs_ += std::uint64_t{ms} * 1000u;
  // Already paid for by the last sleep, which found the line quiet until a moment ago.
  if (nominalUs_ <= now) {
    lastStepEndUs_ = now;
    return;
  }
  const std::uint64_t progressBefore = source_ != nullptr ? source_->progress() : 0;
  std::uint64_t end = nominalUs_;
  if (singleStep && !pause && end > now) end = std::max(end, now + slice);
  for (;;) {
    if (source_ != nullptr) {
      source_->service(now);
      if (singleStep && source_->progress() != progressBefore) break;
    }
    now = nowUs();
    if (now >= end) break;
    if (!sleepOnSource(end, now) ||
        (singleStep && source_ != nullptr && source_->progress() != progressBefore)) {
      break;
    }
    now = nowUs();
  }
  lastStepEndUs_ = nowUs();
}

void RealClock::waitForInput(std::uint64_t untilUs) {
  const std::uint64_t progressBefore = source_ != nullptr ? source_->progress() : 0;
  std::uint64_t now = nowUs();
  for (;;) {
    if (source_ != nullptr) {
      source_->service(now);
      if (source_->progress() != progressBefore) break;
    }
    if (now >= untilUs) break;
    // A signal (EINTR) ends the wait too, so that the program looks at what it asked for.
    if (!sleepOnSource(untilUs, now, true)) break;
    if (source_ != nullptr && source_->progress() != progressBefore) break;
    now = nowUs();
  }
  nominalUs_ = nowUs();
  // What follows a wait for input begins a run of its own.
  lastStepEndUs_ = 0;
  runSteps_ = 0;
}

// One poll(2) on the line and the keyboard, until end or the source's next service.  Typed bytes
// are taken in at once, so the keyboard's descriptor never stays readable behind the wait.  False
// when poll failed for good (or was interrupted by a signal, when endOnSignal).
bool RealClock::sleepOnSource(std::uint64_t end, std::uint64_t now, bool endOnSignal) {
  pollfd fds[2];
  nfds_t count = 0;
  int keyboardIndex = -1;
  bool lineWatched = false;
  std::uint64_t leftUs = end - now;
  if (source_ != nullptr) {
    const int lineFd = source_->waitFd();
    lineWatched = lineFd >= 0;
    if (lineWatched) fds[count++] = pollfd{lineFd, POLLIN, 0};
    const int keyboardFd = source_->keyboardFd();
    if (keyboardFd >= 0) {
      keyboardIndex = static_cast<int>(count);
      fds[count++] = pollfd{keyboardFd, POLLIN, 0};
    }
    const std::uint64_t dueUs = source_->nextServiceUs(now);
    if (dueUs != WaitSource::kNoServiceDue)
      leftUs = std::min(leftUs, dueUs > now ? dueUs - now : 0);
  }
  timespec timeout{static_cast<time_t>(leftUs / 1000000u),
                   static_cast<long>((leftUs % 1000000u) * 1000u)};
  const bool forever = end == WaitSource::kNoServiceDue && leftUs == end - now;
  const int ready = ppoll(count > 0 ? fds : nullptr, count, forever ? nullptr : &timeout, nullptr);
  if (ready < 0) return errno == EINTR && !endOnSignal;
  if (lineWatched) source_->waitFdPolled(fds[0].revents != 0);
  // A descriptor that stays readable although the source took nothing (it holds bytes back
  // while RTS is dropped) would make this loop spin: the source then reports no descriptor.
  if (keyboardIndex >= 0 && fds[keyboardIndex].revents != 0) source_->takeInTyped();
  return true;
}

}  // namespace kvr7
