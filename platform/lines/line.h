// What a serial port of the PC is wired to: the far end of the RS-232 line.
//
// The UART model drives a line with the settings it is programmed with (speed, DTR, RTS) and
// moves bytes through it.  Backends: the in-process simulator, a tty device, a raw TCP socket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/status.h"
#include "platform/clock/wait_handle.h"

namespace kvr7 {

class Line {
 public:
  virtual ~Line() = default;

  // Line speed from the UART's divisor (115200 / divisor).
  virtual void setBaud(std::uint32_t baud) = 0;
  // The PC's modem control outputs.
  virtual void setModemControl(bool dtr, bool rts) = 0;
  // Whether the PC may send now: the far end's clear-to-send, held low too while the line's own
  // transmit queue or pace is ahead; a line without modem signals reports it raised.
  virtual bool cts() = 0;
  // The far end's own clear-to-send as last seen, without the line's own pacing (what a trace
  // reports).  A line that paces nothing of its own reports cts().
  virtual bool peerCts() { return cts(); }

  // Hands one byte to the line for sending: it goes out at once or, on a line that gathers bytes,
  // at the latest at the next service().  False when the line has failed.
  virtual bool writeByte(std::uint8_t byte) = 0;
  // The next received byte, or -1 when none has arrived.  Never waits.  A line whose PC-side RTS
  // is dropped may hold bytes back (the far end stops sending).
  virtual int readByte() = 0;

  // The handle to sleep on for received bytes (a descriptor on POSIX), or none (no handle, or
  // reading is paused by RTS).
  virtual WaitHandle waitHandle() const { return {}; }
  // The PC's clock has polled waitHandle(): whether the poll found it readable.  A line told this
  // may leave a descriptor it found empty alone until a poll finds it readable again.
  virtual void polled(bool readable) { (void)readable; }
  // Lets time pass on the line: sends what was queued, lets an in-process peer run.
  virtual void service(std::uint64_t nowUs) { (void)nowUs; }
  // The latest time at which service() is due again while the descriptor stays quiet.  A line
  // with a descriptor needs none; one without (an in-process peer) is serviced every millisecond
  // unless it knows better.
  virtual std::uint64_t nextServiceUs(std::uint64_t nowUs) const {
    return waitHandle().valid() ? kNoServiceDue : nowUs + 1000u;
  }
  static constexpr std::uint64_t kNoServiceDue = ~std::uint64_t{0};

  // True once the line has failed (device unplugged, peer closed); the reason is kept.
  virtual bool failed() const { return false; }
  virtual std::string failure() const { return {}; }
  // Whether a failed line can be opened again by its path or address (reopen()).
  virtual bool reopenable() const { return false; }
  // Opens a failed line again, once and without waiting: true when it works (again).  A line
  // that cannot be opened again stays failed, with the reason why.
  virtual bool reopen() { return !failed(); }
};

// A line just opened, or the reason it could not be: "<name>: <reason>".
using OpenedLine = Status<std::unique_ptr<Line>>;

}  // namespace kvr7
