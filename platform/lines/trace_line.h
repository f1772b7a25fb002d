// A line that records what crosses another line, for a person to read.
//
// Every byte the PC sends or receives is written with its time, grouped into bursts: one text
// line per run of bytes in one direction, ended by a line feed, by 16 bytes, by a pause of more
// than kBurstGapUs or by anything else worth a line.  Changes of speed, DTR, RTS and CTS and the
// line's failure get a line of their own:
//
//   +0.012345 PC> 50 47 30 2C 37 46 46 46 2C 30 0D 0A              |PG0,7FFF,0..|
//   +0.020100 PC< 30 30 3A 37 46 33 41 0D 0A                       |00:7F3A..|
//   +0.020150 RTS off
//
// Times are seconds since the trace began, in microseconds from the program's clock (or the
// monotonic system clock without one).  Each finished text line is written out at once, so a
// trace of a program that is killed is complete up to its last burst; the burst in progress is
// written when it ends, at the latest when the trace is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/line.h"

namespace kvr7 {

class TraceLine final : public Line {
 public:
  // A pause longer than this between two bytes of one direction starts a new burst.
  static constexpr std::uint64_t kBurstGapUs = 2000;
  static constexpr std::size_t kBurstMax = 16;

  // Takes ownership of inner and of out (closed on destruction).  clock may be null.  label is
  // written at the head of the trace (what the line is).
  TraceLine(std::unique_ptr<Line> inner, std::FILE* out, const Clock* clock,
            const std::string& label);
  ~TraceLine() override;
  TraceLine(const TraceLine&) = delete;
  TraceLine& operator=(const TraceLine&) = delete;

  void setBaud(std::uint32_t baud) override;
  void setModemControl(bool dtr, bool rts) override;
  bool cts() override;
  bool writeByte(std::uint8_t byte) override;
  int readByte() override;
  int waitFd() const override { return inner_->waitFd(); }
  std::uint64_t nextServiceUs(std::uint64_t nowUs) const override {
    return inner_->nextServiceUs(nowUs);
  }
  void service(std::uint64_t nowUs) override;
  bool failed() const override { return inner_->failed(); }
  std::string failure() const override { return inner_->failure(); }

 private:
  enum class Direction { sent, received };

  std::uint64_t elapsedUs() const;
  void record(Direction direction, std::uint8_t byte);
  void endBurst();
  void writeEvent(const std::string& text);
  void writeLine(std::uint64_t atUs, const std::string& text);
  void noteFailure();

  std::unique_ptr<Line> inner_;
  std::FILE* out_;
  const Clock* clock_;
  std::uint64_t startUs_;
  bool outFailed_ = false;
  bool failureNoted_ = false;

  std::optional<std::uint32_t> baud_;
  std::optional<bool> dtr_, rts_, cts_;

  Direction burstDirection_ = Direction::sent;
  std::uint64_t burstStartUs_ = 0, burstLastUs_ = 0;
  std::vector<std::uint8_t> burst_;
};

// Wraps inner in a trace written to the file at path (created or emptied); nullptr and
// *error = "<path>: <reason>" when the file cannot be written (inner is then closed).
std::unique_ptr<Line> openTraceLine(std::unique_ptr<Line> inner, const std::string& path,
                                    const Clock* clock, const std::string& label,
                                    std::string* error);

}  // namespace kvr7
