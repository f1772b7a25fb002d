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

// Something that has to be serviced while time passes.
class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // A descriptor whose readability ends a poll early, or -1 when there is none to watch.
  virtual int waitFd() const { return -1; }
  // Lets the source take in what has arrived and do what is due at time nowUs.
  virtual void service(std::uint64_t nowUs) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since an arbitrary start.
  virtual std::uint64_t nowUs() const = 0;
  // Waits ms milliseconds, servicing the wait source throughout.
  virtual void waitMs(std::uint32_t ms) = 0;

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

// Wall-clock time (CLOCK_MONOTONIC); waits sleep in poll(2) on the source's descriptor.
class RealClock final : public Clock {
 public:
  std::uint64_t nowUs() const override;
  void waitMs(std::uint32_t ms) override;
};

}  // namespace kvr7
