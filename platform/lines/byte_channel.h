// What a line moves its bytes through: a tty device, a pseudo-terminal or a network socket on
// POSIX, a COM port or a socket on another system.  Never waits: a read or write takes what the
// system takes now, and the clock sleeps on the channel's wait handle instead.  Closing the
// channel (destroying it) hangs the line up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock/wait_handle.h"

namespace kvr7 {

class ByteChannel {
 public:
  virtual ~ByteChannel() = default;
  // Up to size bytes that have arrived: their count, 0 at the end of input, or -1 with errno set
  // (EAGAIN or EWOULDBLOCK when nothing has arrived, EINTR when a signal came).
  virtual std::ptrdiff_t readSome(std::uint8_t* data, std::size_t size) = 0;
  // Hands up to size bytes to the system: the count taken, or -1 with errno set (EAGAIN or
  // EWOULDBLOCK when its buffer is full).
  virtual std::ptrdiff_t writeSome(const std::uint8_t* data, std::size_t size) = 0;
  // Signalled when bytes have arrived (or the far end hung up).
  virtual WaitHandle waitHandle() const = 0;
  // The far end's clear-to-send; a channel without modem lines reports it raised.
  virtual bool modemCts() { return true; }
  // The PC's DTR and RTS, on a channel that carries modem lines.
  virtual void setModemLines(bool dtr, bool rts) {
    (void)dtr;
    (void)rts;
  }
  // What the end of input (a read of 0 bytes) means on this channel.
  virtual std::string endOfInputReason() const { return "the device hung up"; }
  // The system's own words for why the latest read or write failed with err, where the channel
  // has words of its own (a Windows error's text); "" for the text of err.
  virtual std::string errorReason(int err) const {
    (void)err;
    return {};
  }
};

}  // namespace kvr7
