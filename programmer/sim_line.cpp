/*
 * Passes the PC's port calls on to the programmer, with the clock's present time wherever the call
 * depends on it.
 */
#include "programmer/sim_line.h"

namespace kvr7 {

SimLine::SimLine(const Clock& clock, SimOptions options)
    : clock_(clock), programmer_(options, clock.nowUs()) {}

void SimLine::setBaud(std::uint32_t baud) {
  programmer_.setPcBaud(baud);
}

void SimLine::setModemControl(bool dtr, bool rts) {
  (void)dtr;  // the programmer does not look at DTR
  // Time already past is worked off under the old RTS before the new one applies.
  programmer_.advance(clock_.nowUs());
  programmer_.setPcRts(rts);
}

bool SimLine::cts() {
  programmer_.advance(clock_.nowUs());
  return programmer_.cts();
}

bool SimLine::writeByte(std::uint8_t byte) {
  programmer_.receiveByte(byte, clock_.nowUs());
  return true;
}

int SimLine::readByte() {
  return programmer_.takeByte(clock_.nowUs());
}

void SimLine::service(std::uint64_t nowUs) {
  programmer_.advance(nowUs);
}

std::uint64_t SimLine::nextServiceUs(std::uint64_t nowUs) const {
  const std::uint64_t due = programmer_.nextWakeUs();
  // All ones means nothing pending; an overdue time is raised to nowUs.
  if (due == ~std::uint64_t{0}) return kNoServiceDue;
  return due > nowUs ? due : nowUs;
}

}  // namespace kvr7
