// A line opened by its path or address that can be opened again after it failed: the adapter
// pulled out and plugged in again, the simulator or the network serial server started again.
//
// The line that failed (EIO, ENXIO, a hang-up, a peer that closed) stays failed, and every byte
// handed to it is refused, until reopen() is called; reopen() closes it and opens the path or
// address once more, without a wait of its own, and gives the new line the speed and modem
// control outputs that the UART last set.  When that fails the line stays failed with the
// reason, and the next reopen() tries again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/lines/line.h"

namespace kvr7 {

class ReopeningLine final : public Line {
 public:
  // Opens the line again: the new line, or the reason "<name>: <reason>".
  using Opener = std::function<OpenedLine()>;

  ReopeningLine(std::unique_ptr<Line> first, Opener opener);

  void setBaud(std::uint32_t baud) override;
  void setModemControl(bool dtr, bool rts) override;
  bool cts() override { return inner_ && inner_->cts(); }
  bool peerCts() override { return inner_ && inner_->peerCts(); }
  bool writeByte(std::uint8_t byte) override { return inner_ && inner_->writeByte(byte); }
  int readByte() override { return inner_ ? inner_->readByte() : -1; }
  WaitHandle waitHandle() const override { return inner_ ? inner_->waitHandle() : WaitHandle{}; }
  void polled(bool readable) override;
  void service(std::uint64_t nowUs) override;
  std::uint64_t nextServiceUs(std::uint64_t nowUs) const override;
  bool failed() const override { return !inner_ || inner_->failed(); }
  std::string failure() const override;
  bool reopenable() const override { return true; }
  bool reopen() override;

  // How often the line has been opened again with success.
  int reopenings() const { return reopenings_; }

 private:
  std::unique_ptr<Line> inner_;
  Opener opener_;
  std::string failure_;  // why the last reopen() failed (the line is then gone)
  std::uint32_t baud_ = 0;
  bool modemSet_ = false;
  bool dtr_ = true, rts_ = true;
  std::uint64_t nowUs_ = 0;
  int reopenings_ = 0;
};

}  // namespace kvr7
