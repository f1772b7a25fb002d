/*
 * Forwards the UART's calls to the line it holds and remembers the speed, modem outputs and
 * service time, so that reopen() can give them to a replacement. After a failed reopening no line
 * is held, so each call has to work without one and failure() answers from the stored reason.
 */
#include "platform/lines/reopening_line.h"

#include <utility>

namespace kvr7 {

ReopeningLine::ReopeningLine(std::unique_ptr<Line> first, Opener opener)
    : inner_(std::move(first)), opener_(std::move(opener)) {}

void ReopeningLine::setBaud(std::uint32_t baud) {
  baud_ = baud;
  if (inner_) inner_->setBaud(baud);
}

void ReopeningLine::setModemControl(bool dtr, bool rts) {
  modemSet_ = true;
  dtr_ = dtr;
  rts_ = rts;
  if (inner_) inner_->setModemControl(dtr, rts);
}

void ReopeningLine::polled(bool readable) {
  if (inner_) inner_->polled(readable);
}

void ReopeningLine::service(std::uint64_t nowUs) {
  nowUs_ = nowUs;
  if (inner_) inner_->service(nowUs);
}

std::uint64_t ReopeningLine::nextServiceUs(std::uint64_t nowUs) const {
  // With no line held, nothing needs servicing until a reopening supplies one.
  return inner_ ? inner_->nextServiceUs(nowUs) : kNoServiceDue;
}

std::string ReopeningLine::failure() const {
  if (!inner_) return failure_;
  return inner_->failure();
}

bool ReopeningLine::reopen() {
  if (!failed()) return true;
  // The old descriptor goes first: the device is opened exclusively.
  if (inner_) failure_ = inner_->failure();
  inner_.reset();
  if (!opener_) return false;
  OpenedLine fresh = opener_();
  if (!fresh || fresh.value() == nullptr) {
    // An opener that gives no reason leaves the previous one standing.
    if (!fresh.reason().empty()) failure_ = fresh.reason();
    return false;
  }
  inner_ = fresh.take();
  if (baud_ != 0) inner_->setBaud(baud_);
  if (modemSet_) inner_->setModemControl(dtr_, rts_);
  inner_->service(nowUs_);
  ++reopenings_;
  return !inner_->failed();
}

}  // namespace kvr7
