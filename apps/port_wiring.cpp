/*
 * Opens one port's line, hands the PC a plain pointer to it and keeps the ownership here. wire
 * comes first: it sets the line, port number and wiring that describeSilent, goneNotice and
 * failureText read. release ends the arrangement, and the destructor runs it too.
 */
#include "apps/port_wiring.h"

#include <utility>

#include "link/no_answer.h"

namespace kvr7 {

PortWiring::PortWiring(const Environment& env, const Clock& clock, OutputStream& err,
                       std::optional<std::string> portOption, Pc& pc)
    : env_(env), clock_(clock), err_(err), portOption_(std::move(portOption)), pc_(pc) {}

PortWiring::~PortWiring() {
  release();
}

Status<void> PortWiring::wire(int port) {
  WiredLine wired = wirePortLine(port, env_, clock_, err_, portOption_);
  // A failed opening returns before any member changes, so the port number stays as it was.
  if (!wired.line) return Failure{wired.error};
  line_ = std::move(wired.line);
  port_ = port;
  wiring_ = std::move(wired);
  pc_.wireCom(port, line_.get());
  return {};
}

std::string PortWiring::describeSilent(const SilentPort& asked, const Link& link) const {
  if (port_ == 0) return std::string();
  // waitLimitUs is in microseconds: 33000000 becomes 33000 ms.
  const unsigned waitedMs = link.watch.limitReached
                                ? static_cast<unsigned>(link.watch.waitLimitUs / 1000u)
                                : link.linkTimeout;
  return silentPortLine(port_, wiring_, line_.get(), asked.baud, waitedMs, asked.sendFailed,
                        asked.atStart, noAnswerWords(link));
}

std::vector<std::string> PortWiring::goneNotice() const {
  if (!line_ || !line_->failed() || !line_->reopenable()) return {};
  return {"COM" + std::to_string(port_) + ": the " +
              (isNetworkWiring(wiring_.description) ? "connection" : "device") + " went away;",
          "opened again at the next action"};
}

std::string PortWiring::failureText() const {
  if (!line_ || !line_->failed()) return std::string();
  return "COM" + std::to_string(port_) + ": " + line_->failure();
}

void PortWiring::release() {
  // Both ports are unwired whichever was used, and before the reset, or the PC would hold a
  // dangling pointer.
  pc_.wireCom(1, nullptr);
  pc_.wireCom(2, nullptr);
  line_.reset();
}

}  // namespace kvr7
