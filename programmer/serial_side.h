// The programmer's end of the RS-232 line: what it has received and not yet taken in, what it
// has to send, the byte times at its speed, the PC's RTS and speed.
//
// Received bytes wait in an input FIFO, each with the time its last bit is in.  Bytes to send are
// answers and, behind them, the stream of a save, which is drawn from its source a little at a
// time so that a save of the whole buffer RAM holds only a few hundred bytes here.  Times are
// microseconds of the caller's clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "programmer/sim_options.h"

namespace kvr7::sim {

// Appends the next piece of a stream to out; false when the stream has nothing more.
using StreamSource = std::function<bool(std::string& out)>;

class SerialSide {
 public:
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
  static constexpr std::size_t kInputFifo = 16;
  // A host in real time takes received bytes in once the FIFO has room for this many.
  static constexpr std::size_t kInputRefill = 8;
  static constexpr std::uint64_t kOutputSliceUs = 2000;
  // At least this many bytes of a stream are drawn ahead of the line.  Even at 115200 baud they
  // take far longer than kOutputSliceUs, so a host's wake-up time is the same as with the whole
  // stream queued.
  static constexpr std::size_t kStreamAhead = 256;

  SerialSide(SimTiming timing, std::uint32_t baud) : timing_(timing), baud_(baud) {}

  // Speeds.  A PC speed of 0 means unknown: no speed check.
  void setPcBaud(std::uint32_t baud) { pcBaud_ = baud; }
  std::uint32_t baud() const { return baud_; }
  // Power-up: the programmer's speed, no change pending.
  void resetSpeed(std::uint32_t baud);
  // The programmer takes the new speed once everything queued has gone out.
  void changeSpeedAfterOutput(std::uint32_t baud) { pendingBaud_ = baud; }
  bool speedMismatch() const { return pcBaud_ != 0 && pcBaud_ != baud_; }
  // One byte (start bit, 8 data bits, stop bit) at the programmer's speed; 0 with instant timing.
  std::uint64_t byteTimeUs() const;

  // The PC's RTS, changed at nowUs.
  void setPcRts(bool raised, std::uint64_t nowUs);

  // Input.  A byte arriving at nowUs is in one byte time after the one before it.
  void receive(std::uint8_t byte, std::uint64_t nowUs);
  bool inputDue(std::uint64_t nowUs) const;
  // The oldest received byte and the time it was in; only when inputDue().
  std::uint8_t takeInput(std::uint64_t* atUs);
  bool inputFull() const { return input_.size() >= kInputFifo; }
  std::size_t inputRoom() const;
  std::uint64_t nextInputUs() const { return input_.empty() ? kNever : input_.front().dueUs; }
  // When a host in real time takes input in again (see kInputRefill); kNever when none waits.
  std::uint64_t inputWakeUs() const;

  // Output.  An answer goes before what is left of a stream.
  void queueAnswer(std::string_view bytes, std::uint64_t atUs);
  void startStream(StreamSource source, std::uint64_t atUs);
  void dropStream();
  // Ends a stream of text lines after the line that is partly sent: what is left of that line goes
  // out before anything else (an answer queued next follows it on a line of its own), the rest
  // of the stream is dropped.
  void endStreamAfterItsLine();
  bool streaming() const { return !stream_.empty() || static_cast<bool>(source_); }
  // Nothing goes out before untilUs.
  void holdOutputUntil(std::uint64_t untilUs);
  // The next byte for the PC when one is due at nowUs, garbled for a PC at another speed; -1 when
  // none is (nothing queued, RTS dropped, not yet its time).
  int takeOutput(std::uint64_t nowUs);
  // When the next byte for the PC is due; kNever when none is.
  std::uint64_t outputDueUs() const;
  // When a host in real time hands bytes over next: the bytes of a slice of up to
  // kOutputSliceUs go together at the time of its last byte, the last byte queued at its own time.
  std::uint64_t outputWakeUs() const;

  // The power went off: what was received or queued is lost.
  void clearQueues();

 private:
  struct Received {
    std::uint8_t byte;
    std::uint64_t dueUs;
  };

  std::uint64_t nextByteTimeUs(std::uint32_t& carry) const;
  void drawStream();
  std::size_t queuedBytes() const { return answers_.size() + stream_.size(); }

  SimTiming timing_;
  std::uint32_t baud_;
  std::uint32_t pendingBaud_ = 0;
  std::uint32_t pcBaud_ = 0;
  bool pcRts_ = true;
  std::deque<Received> input_;
  std::uint64_t lastInputDueUs_ = 0;
  std::uint32_t inputCarry_ = 0, outputCarry_ = 0;  // fractions of a byte time, in 1/baud us
  std::deque<std::uint8_t> answers_;
  bool streamMidLine_ = false;       // the last byte sent of the stream was not a line feed
  std::deque<std::uint8_t> stream_;  // drawn from source_, not yet sent
  StreamSource source_;              // empty once the stream has nothing more
  std::uint64_t nextOutputUs_ = 0;
  std::uint64_t holdOutputUntilUs_ = 0;
};

}  // namespace kvr7::sim
