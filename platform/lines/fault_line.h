// A line that damages what crosses another line, by chance but reproducibly: the same seed and
// options give the same faults for the same traffic.
//
// Options are a comma-separated list; later keys override earlier ones:
//
//   seed=N          seed of the chances (decimal, default 1)
//   drop=P          each byte is lost with chance P (0 to 1)
//   flip=P          each byte has one of its eight bits inverted with chance P
//   dup=P           each byte arrives twice with chance P
//   delay=P:MS      with chance P a byte, and everything behind it, is held back MS milliseconds
//   holdcts=P:MS    with chance P a byte the PC sends makes CTS drop for MS milliseconds
//   fail=N[:WHY]    after N bytes (both ways) the line fails for good, as an unplugged device
//                   does: WHY is eio (input/output error, the default) or enodev (no such device)
//   rx / tx         the byte faults (drop, flip, dup, delay) hit only the bytes the PC receives,
//                   or only those it sends; without either they hit both ways
//
//   seed=7,drop=0.01,flip=0.001,dup=0.005,delay=0.01:50,holdcts=0.001:200
//
// Times are on the program's clock.  Each direction draws its chances from a generator of its
// own, so the faults of one direction do not shift when the traffic of the other one changes.
// describe() gives the options in this same form, to be printed with every failure.
//
// As the wiring of a port: "fault:<options>:<inner>", for example "fault:seed=7,drop=0.01:sim".
// The options end at the first ":" that is not followed by a digit (the ":" of delay and holdcts
// always is), so the inner wiring may be a path, tcp://HOST:PORT or another fault line.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/lines/line.h"

namespace kvr7 {

struct FaultOptions {
  std::uint32_t seed = 1;
  double dropChance = 0;
  double flipChance = 0;
  double dupChance = 0;
  double delayChance = 0;
  std::uint32_t delayMs = 0;
  double holdCtsChance = 0;
  std::uint32_t holdCtsMs = 0;
  std::uint64_t failAfterBytes = 0;  // 0: the line never fails by itself
  int failErrno = 0;                 // EIO or ENODEV once failAfterBytes is set
  bool onReceive = true;             // the byte faults hit the bytes the PC receives
  bool onSend = true;                // ... and those it sends
};

// Parses the option text into out.  The reason naming the option on an unknown key or a bad
// value; out is then unchanged.
Status<void> parseFaultOptions(std::string_view text, FaultOptions& out);
// The options as option text (only what differs from no faults, the seed always).
std::string describeFaultOptions(const FaultOptions& options);

// What the line did, for tests and reports.
struct FaultCounts {
  std::uint64_t bytesSent = 0;      // handed over by the PC
  std::uint64_t bytesReceived = 0;  // handed to the PC
  std::uint64_t dropped = 0, flipped = 0, duplicated = 0, delayed = 0, ctsHolds = 0;

  std::uint64_t damaged() const { return dropped + flipped + duplicated; }
};

class FaultLine final : public Line {
 public:
  FaultLine(std::unique_ptr<Line> inner, const FaultOptions& options, const Clock& clock);

  void setBaud(std::uint32_t baud) override;
  void setModemControl(bool dtr, bool rts) override;
  bool cts() override;
  bool peerCts() override;
  bool writeByte(std::uint8_t byte) override;
  int readByte() override;
  WaitHandle waitHandle() const override { return inner_->waitHandle(); }
  void polled(bool readable) override { inner_->polled(readable); }
  std::uint64_t nextServiceUs(std::uint64_t nowUs) const override {
    return inner_->nextServiceUs(nowUs);
  }
  void service(std::uint64_t nowUs) override;
  bool failed() const override;
  std::string failure() const override;
  // A failure of its own (an injected unplugging) is for good; the inner line's may be mended.
  bool reopenable() const override { return !failedHere_ && inner_->reopenable(); }
  bool reopen() override { return !failedHere_ && inner_->reopen(); }

  // "fault line seed=7,drop=0.01": what to print with a failure so that it can be repeated.
  std::string describe() const;
  const FaultOptions& options() const { return options_; }
  const FaultCounts& counts() const { return counts_; }
  Line& inner() { return *inner_; }

 private:
  struct Held {
    std::uint64_t dueUs;
    std::uint8_t byte;
  };
  // One direction's chances and the bytes it holds back.
  struct Direction {
    std::mt19937 random;
    std::deque<Held> held;
    bool faulty;
  };

  bool chance(Direction& d, double p);
  // Applies the byte faults to one byte: appends 0, 1 or 2 bytes to the held queue of d.
  void damage(Direction& d, std::uint8_t byte, std::uint64_t nowUs);
  void forwardSent(std::uint64_t nowUs);
  void countByte();

  std::unique_ptr<Line> inner_;
  FaultOptions options_;
  const Clock& clock_;
  Direction send_;
  Direction receive_;
  std::uint64_t ctsHeldUntilUs_ = 0;
  bool failedHere_ = false;
  FaultCounts counts_;
};

// Wraps inner in a fault line with the option text; the reason "fault: <reason>" when the options
// cannot be understood (inner is then closed).
OpenedLine wrapFaultLine(std::unique_ptr<Line> inner, std::string_view options, const Clock& clock);

// Splits the wiring "fault:<options>:<inner>" into its options and inner wiring.  False when the
// value does not begin with "fault:" or names no inner wiring.
bool splitFaultWiring(std::string_view value, std::string& options, std::string& inner);

}  // namespace kvr7
