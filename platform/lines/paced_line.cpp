/*
 * Raises CTS only while the far end does and neither the computed pace nor the driver's queue is
 * beyond the slack.
 */
#include "platform/lines/paced_line.h"

namespace kvr7 {

bool PacedLine::writeByte(std::uint8_t byte) {
  const bool taken = FdLine::writeByte(byte);
  if (taken) pace_.sent(nowUs());
  return taken;
}

bool PacedLine::cts() {
  if (!FdLine::cts()) return false;
  return !pace_.ahead(nowUs()) && !driverAhead();
}

bool PacedLine::driverAhead() {
  if (driverKnown_ && driverAskedUs_ == nowUs()) return driverAhead_;
  driverKnown_ = true;
  driverAskedUs_ = nowUs();
  const std::optional<std::uint64_t> unsent = driverUnsentBytes();
  // At 9600 baud the slack is 64 bytes: 64 unsent and gathered together still pass, 65 count as
  // ahead.
  driverAhead_ = unsent && *unsent > 0 && *unsent + queuedBytes() > pace_.slackBytes();
  return driverAhead_;
}

}  // namespace kvr7
