// The COM port of one kvr7c or kvr7 run and the line it is wired to: opened when the program's
// start-up wires the port (its notice and a trace that breaks said on err), named in English when
// the programmer does not answer or the line went away, and taken off the PC at the end.  The
// line lives as long as this object, and the PC never holds it longer: the destructor unwires
// both ports first.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/line_wiring.h"
#include "link/serial_port.h"
#include "link/silent_port.h"
#include "platform/base/environment.h"
#include "platform/base/status.h"
#include "platform/clock/clock.h"
#include "platform/lines/line.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"

namespace kvr7 {

class PortWiring {
 public:
  // portOption: --port, the wiring of COM1.
  PortWiring(const Environment& env, const Clock& clock, OutputStream& err,
             std::optional<std::string> portOption, Pc& pc);
  ~PortWiring();
  PortWiring(const PortWiring&) = delete;
  PortWiring& operator=(const PortWiring&) = delete;

  // Wires port (1 or 2) to its line; else the reason, as the user is told it.
  Status<void> wire(int port);

  // The English line for the wired port after a communication error on link; "" when no port is
  // wired.  A long operation broken off at KVR7_WAIT_LIMIT is said to have waited that long, any
  // other wait the link's time-out.
  std::string describeSilent(const SilentPort& asked, const Link& link) const;

  // The two lines of a result box for a line whose device went away and is opened again at the
  // next action ("COM1: the device went away;"); none for a line that works or failed for good.
  std::vector<std::string> goneNotice() const;

  // "COMn: <reason>" for a line that failed (after the link's own report), "" otherwise.
  std::string failureText() const;

  // Takes both ports off the PC and closes the line.
  void release();

 private:
  const Environment& env_;
  const Clock& clock_;
  OutputStream& err_;
  std::optional<std::string> portOption_;
  Pc& pc_;
  std::unique_ptr<Line> line_;
  int port_ = 0;      // the port wired, 0 before
  WiredLine wiring_;  // what the port is wired to (its line moved to line_)
};

}  // namespace kvr7
