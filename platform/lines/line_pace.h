// The pace of a serial line behind a descriptor that takes bytes faster than the line carries
// them (a socket to a network serial server, a pseudo-terminal, a UART or USB adapter whose
// kernel buffer takes kilobytes): a real UART cannot send faster than its baud rate,
// so a line that does not hold the PC back itself reports CTS dropped once it is further ahead
// of the line than a short slack.  Without it the PC would hand a whole file to the server's
// buffers in moments and then wait for the programmer's answer with a time-out that runs out
// while the programmer is still receiving.  Times are the clock's, in microseconds, as the
// line's service() was last given them.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kvr7 {

class LinePace {
 public:
  // How far ahead of the line the sender may be: this long of line time, and never fewer than
  // kMinimumSlackBytes bytes (the real clock's idle poll may sleep 20 ms before the sender looks
  // again, and the line must not run dry meanwhile).
  static constexpr std::uint64_t kSlackUs = 50000;
  static constexpr std::uint64_t kMinimumSlackBytes = 64;

  // 0: no pace (the descriptor paces itself).
  void setBaud(std::uint32_t baud) {
    byteNs_ = baud == 0 ? 0 : 10'000'000'000ull / baud;  // 10 bits a byte
  }
  // One byte was handed to the line at nowUs.
  void sent(std::uint64_t nowUs) {
    if (byteNs_ == 0) return;
    freeAtNs_ = std::max(freeAtNs_, nowUs * 1000u) + byteNs_;
  }
  // True while the bytes handed over reach further beyond nowUs than the slack.
  bool ahead(std::uint64_t nowUs) const {
    if (byteNs_ == 0) return false;
    return freeAtNs_ > nowUs * 1000u + slackNs();
  }
  // The slack in bytes (0: no pace).
  std::uint64_t slackBytes() const { return byteNs_ == 0 ? 0 : slackNs() / byteNs_; }

 private:
  std::uint64_t slackNs() const { return std::max(kSlackUs * 1000, kMinimumSlackBytes * byteNs_); }

  std::uint64_t byteNs_ = 0;
  std::uint64_t freeAtNs_ = 0;
};

}  // namespace kvr7
