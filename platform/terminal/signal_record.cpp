/*
 * Keeps what has arrived in process-wide atomics: two pending flags, two event counters, a total
 * and the first ending signal. recordArrival writes them in handler context, and the query
 * functions read them elsewhere without a lock. Taking or dropping clears a pending flag, while
 * recording only raises the counters, so a reader sees news by comparing with a count it kept.
 */
#include "platform/terminal/signal_record.h"

#include <atomic>
#include <cstdint>

#include "platform/terminal/signals.h"

namespace kvr7::signals {

namespace {

// Lock-free atomics are safe to touch from a signal handler.
std::atomic<std::uint64_t> caught{0};
std::atomic<int> ending{0};
std::atomic<bool> interrupted{false};
std::atomic<bool> interruptIsEnding{false};
std::atomic<bool> stopRequested{false};
std::atomic<std::uint64_t> continued{0};
std::atomic<std::uint64_t> resized{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void recordArrival(Arrival arrival, int sig) {
  switch (arrival) {
    case Arrival::StopRequest:
      stopRequested.store(true);
      break;
    case Arrival::Continued:
      continued.fetch_add(1);
      break;
    case Arrival::Resized:
      resized.fetch_add(1);
      break;
    case Arrival::Interrupt:
      if (!interruptIsEnding.load()) {
        interrupted.store(true);
        break;
      }
      [[fallthrough]];
    case Arrival::Ending: {
      // Only a 0 is replaced: after 15 is stored, a later 1 fails the exchange and 15 stays.
      int none = 0;
      ending.compare_exchange_strong(none, sig);  // the first one counts
      break;
    }
  }
  // Counted last, so whoever sees the total grow finds the arrival already stored.
  caught.fetch_add(1);
}

void setInterruptsEnd() {
  interruptIsEnding.store(true);
}

bool stopRequestPending() {
  return stopRequested.load();
}

bool takeStopRequest() {
  // Reading and clearing in one step loses no request that lands in between.
  return stopRequested.exchange(false);
}

std::uint64_t continuedCount() {
  return continued.load();
}

std::uint64_t resizedCount() {
  return resized.load();
}

std::uint64_t caughtCount() {
  return caught.load();
}

int endingSignal() {
  return ending.load();
}

bool interruptPending() {
  return interrupted.load();
}

bool takeInterrupt() {
  return interrupted.exchange(false);
}

void dropInterrupt() {
  interrupted.store(false);
}

void resetForTest() {
  stopRequested.store(false);
  interrupted.store(false);
  ending.store(0);
}

}  // namespace kvr7::signals
