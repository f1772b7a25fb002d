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
// The first line names the line, its framing and the date and time of day the trace began; the
// speed and modem lines follow as the PC sets them.  Only the far end's own CTS is traced (not the
// line holding the PC back while its own queue is full).  Times are seconds since the trace began,
// in microseconds from the program's clock (or the monotonic system clock without one).  A trace
// that cannot be written (a full disk) is given up with one complaint; the line goes on.  Each
// finished text line is written out at once, so a trace of a program that is killed is complete up
// to its last burst; the burst in progress is written when it ends, at the latest when the trace is
// destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/lines/line.h"

namespace kvr7 {

class TraceLine final : public Line {
 public:
  // A pause longer than this between two bytes of one direction starts a new burst.
  static constexpr std::uint64_t kBurstGapUs = 2000;
  static constexpr std::size_t kBurstMax = 16;

  // Called once with "<path>: <reason>" when the trace can no longer be written.
  using Complaint = std::function<void(const std::string&)>;

  // Takes ownership of inner and of out (closed on destruction).  clock may be null.  head is
  // written as the first line (what the line is, when the trace began).
  TraceLine(std::unique_ptr<Line> inner, std::FILE* out, const Clock* clock,
            const std::string& head, std::string path = {}, Complaint complain = {});
  ~TraceLine() override;
  TraceLine(const TraceLine&) = delete;
  TraceLine& operator=(const TraceLine&) = delete;

  void setBaud(std::uint32_t baud) override;
  void setModemControl(bool dtr, bool rts) override;
  bool cts() override;
  bool peerCts() override { return inner_->peerCts(); }
  bool writeByte(std::uint8_t byte) override;
  int readByte() override;
  WaitHandle waitHandle() const override { return inner_->waitHandle(); }
  void polled(bool readable) override { inner_->polled(readable); }
  std::uint64_t nextServiceUs(std::uint64_t nowUs) const override {
    return inner_->nextServiceUs(nowUs);
  }
  void service(std::uint64_t nowUs) override;
  bool failed() const override { return inner_->failed(); }
  std::string failure() const override { return inner_->failure(); }
  bool reopenable() const override { return inner_->reopenable(); }
  bool reopen() override;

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
  std::string path_;
  Complaint complain_;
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

// The head of a trace: "trace of <label>, 8N1, begun 2026-12-24 15:20:01 +0000" (local time).
std::string traceHead(const std::string& label, std::time_t began);

// "+0900", "-0330": how far the local calendar time local of moment is ahead of UTC.
std::string utcOffset(const std::tm& local, std::time_t moment);

// Wraps inner in a trace written to the file at path (created or emptied); the reason
// "<path>: <reason>" when the file cannot be written (inner is then closed).  The head names
// label and the present time; complain hears once of a trace that stops being written.
OpenedLine openTraceLine(std::unique_ptr<Line> inner, const std::string& path, const Clock* clock,
                         const std::string& label, TraceLine::Complaint complain = {});

}  // namespace kvr7
