// A line over a byte channel whose system takes bytes far faster than the wire behind it carries
// them (a socket to a network serial server, a tty or COM port driver that takes kilobytes): the
// PC is held back (CTS reported dropped) while it is further ahead of the line than the pace's
// slack (platform/lines/line_pace.h), by the baud rate, or by the driver's own count of the bytes
// it has not sent yet, where the driver keeps one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/lines/fd_line.h"
#include "platform/lines/line_pace.h"

namespace kvr7 {

class PacedLine : public FdLine {
 public:
  bool writeByte(std::uint8_t byte) override;
  bool cts() override;

 protected:
  PacedLine(std::unique_ptr<ByteChannel> channel, std::string name)
      : FdLine(std::move(channel), std::move(name)) {}

  // The rate the wire carries the bytes on at (0: no pace).
  void setPace(std::uint32_t baud) { pace_.setBaud(baud); }
  // The bytes the driver holds and has not sent (TIOCOUTQ, a COM port's cbOutQue); nullopt where
  // it keeps no count.  Asked at most once per service (a system call).
  virtual std::optional<std::uint64_t> driverUnsentBytes() { return std::nullopt; }

 private:
  // Whether the driver's unsent bytes and the bytes gathered here hold more than the slack.
  bool driverAhead();

  LinePace pace_;
  bool driverKnown_ = false;
  bool driverAhead_ = false;
  std::uint64_t driverAskedUs_ = 0;
};

}  // namespace kvr7
