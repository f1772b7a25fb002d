// The one clock through which every wait of the programs goes.
//
// A wait of the programs is a number of 1 ms steps.  While a step passes the clock lets its wait
// source work: the PC model delivers the bytes that arrived on the serial lines (one receive
// interrupt per byte) and the in-process programmer moves on in time.  The real clock sleeps in
// poll(2) on the source's file descriptor, so a byte is taken in the moment it arrives and an idle
// wait costs no CPU; the virtual clock moves instantly, so tests of long time-outs take no time.
#pragma once

#include <cstdint>

namespace kvr7 {

// CLOCK_MONOTONIC, read through the vDSO (no system call): the real clock's time, and the time
// the lines pace their bytes and bound their waits by.
std::uint64_t monotonicNs();
inline std::uint64_t monotonicUs() {
  return monotonicNs() / 1000u;
}
inline std::int64_t monotonicMs() {
  return static_cast<std::int64_t>(monotonicNs() / 1'000'000u);
}

// Something that has to be serviced while time passes.
class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // A descriptor whose readability ends a poll early, or -1 when there is none to watch.
  virtual int waitFd() const { return -1; }
  // The clock has polled waitFd(): whether the poll found it readable.
  virtual void waitFdPolled(bool readable) { (void)readable; }
  // Lets the source take in what has arrived and do what is due at time nowUs.
  virtual void service(std::uint64_t nowUs) = 0;
  // The keyboard's descriptor, readable when a key has been typed, or -1 when keys are not to be
  // watched (no terminal, or the terminal is not taken for keys).  The real clock sleeps on it
  // together with the line, so a key ends a wait step at once instead of at the next time-out.
  virtual int keyboardFd() const { return -1; }
  // Reads what has been typed without waiting, after keyboardFd() became readable; true when
  // bytes were taken in (they then count as progress).
  virtual bool takeInTyped() { return false; }
  // The latest time at which service() is due again while none of the descriptors becomes
  // readable: what an in-process peer needs to move on.  kNoServiceDue when only the descriptors
  // matter.
  virtual std::uint64_t nextServiceUs(std::uint64_t nowUs) const {
    return waitFd() >= 0 ? kNoServiceDue : nowUs + 1000u;
  }
  static constexpr std::uint64_t kNoServiceDue = ~std::uint64_t{0};
  // How long a single 1 ms step may sleep on quiet descriptors, 0 for the clock's own slice.  A
  // source with nothing to look at between its descriptors (no keyboard that could be typed on
  // outside them) may allow a longer one.
  virtual std::uint64_t idleSliceUs() const { return 0; }
  // A count that grows whenever service() or takeInTyped() has taken something in (a received
  // byte delivered, a key typed).  A single 1 ms step of the real clock ends as soon as it grows.
  virtual std::uint64_t progress() const { return 0; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since an arbitrary start.
  virtual std::uint64_t nowUs() const = 0;
  // Waits ms milliseconds, servicing the wait source throughout.
  virtual void waitMs(std::uint32_t ms) = 0;
  // A wait for something to happen, for a program that waits for a key: it ends when the source
  // has taken something in (a key typed, a byte received), at untilUs, or when a signal came; at
  // the latest after one 1 ms step on a clock that cannot sleep on the source.
  virtual void waitForInput(std::uint64_t untilUs) {
    (void)untilUs;
    waitMs(1);
  }

  void setWaitSource(WaitSource* source) { source_ = source; }
  WaitSource* waitSource() const { return source_; }

 protected:
  WaitSource* source_ = nullptr;
};

// Time that moves only when the program waits (or a test advances it).  Each 1 ms of a wait is
// one step: the source is serviced after every step.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::uint64_t startUs = 0) : nowUs_(startUs) {}
  std::uint64_t nowUs() const override { return nowUs_; }
  void waitMs(std::uint32_t ms) override;
  // Moves time on without a wait of the program (for tests).
  void advanceUs(std::uint64_t us);
  // Total milliseconds waited through waitMs, for tests that count waits.
  std::uint64_t waitedMs() const { return waitedMs_; }

 private:
  std::uint64_t nowUs_;
  std::uint64_t waitedMs_ = 0;
};

// Wall-clock time (CLOCK_MONOTONIC); waits sleep in poll(2) on the source's descriptors (the line
// and the keyboard), and without a descriptor until the source's next service is due.
//
// The waits keep their length on average, not each on its own: the clock keeps the time at which
// the waits so far end (nominalUs_).  A single 1 ms step on a quiet descriptor sleeps up to
// kIdleSliceUs in one poll, and the following steps that this sleep already paid for return at
// once.  So a driver waiting out 32767 steps of 1 ms takes 32.8 s as it should, but wakes about
// fifty times a second instead of a thousand.  A byte that arrives ends the poll at once, and a
// single step ends as soon as the source has taken a byte in, so nothing is received later than
// with strict 1 ms steps.  Only a step that follows straight on from kExactSteps steps before it
// (a loop that waits for something) sleeps a slice: the first steps of a run last their 1 ms, so
// a lone 1 ms pause (drawn between two rows of a list) is a pause of 1 ms.  Longer waits (the
// pauses before a flush) last their full time from the moment they begin.
class RealClock final : public Clock {
 public:
  std::uint64_t nowUs() const override;
  void waitMs(std::uint32_t ms) override;
  // Sleeps in one poll on the line and the keyboard, its only time-out the source's next due
  // service or untilUs: while nothing happens it does not wake at all.
  void waitForInput(std::uint64_t untilUs) override;

  static constexpr std::uint64_t kIdleSliceUs = 20000;
  // Time spent outside the waits is not owed to them: once the waits lag behind by more than this,
  // they start afresh from the present.
  static constexpr std::uint64_t kCatchUpLimitUs = 50000;
  // A single step that begins within kRunGapUs of the end of the step before continues its run;
  // the first kExactSteps steps of a run last their 1 ms.
  static constexpr std::uint64_t kRunGapUs = 2000;
  static constexpr unsigned kExactSteps = 2;

 private:
  bool sleepOnSource(std::uint64_t end, std::uint64_t now, bool endOnSignal = false);
  std::uint64_t nominalUs_ = 0;
  std::uint64_t lastStepEndUs_ = 0;  // 0: no step before
  unsigned runSteps_ = 0;
};

}  // namespace kvr7
