// A line over a non-blocking file descriptor (a tty device or a TCP socket).
//
// Received bytes are taken from the descriptor in small reads (by readByte, when the bytes taken
// before are used up); once a read empties the descriptor, it is read again only after the next
// service(), which comes with every wait of the PC's clock, or, where that clock polls the
// descriptor (polled()), only once a poll finds it readable: an answer is then taken with one
// read, without an empty read after it.  While bytes stream in (from the
// kStreamReads-th read that found bytes since the PC last sent, each within kStreamGapUs of the
// one before, or within kStreamGapUs of the end of the hold before it, and once more than
// kShortAnswerBytes have come since the PC last sent), a read that empties the
// descriptor is followed by a hold in which the descriptor is neither watched nor read: the
// bursts of the stream gather in the kernel and are taken with one wake-up and one read, instead
// of a wake-up and a read for each burst and an empty read after it.  The hold is kStreamHoldUs
// and kLongStreamHoldUs once the stream has lasted kLongStreamUs (an image coming in), which is
// still far below what the kernel and the receive ring hold and adds at most that much to the
// end of a long transfer.  Anything handed over for sending ends the hold, since an answer to it
// is awaited: a short answer (a status line, a dump row) is never held, so it is taken as soon
// as its last byte is in.
// Bytes to send wait in a short queue, so a slow far end never blocks the program and nothing
// busy-loops.  The bytes handed over are gathered and written together at the next service()
// (which comes with the wait for the answer, or within half a millisecond of register accesses),
// or as soon as a whole write of kWriteChunk bytes is gathered: a command line costs one system
// call, a stream one per service or chunk instead of one per byte, and a fast stream never waits
// for the gathering.  Once the descriptor has refused bytes (its buffer is full), the
// queue is written again at the next service() and, between services, no sooner than kWriteRetryUs
// later.  While the queue is nearly full the line reports CTS dropped, so the driver waits before
// each byte as it would for a real handshake.  A read or write that fails for good (the device
// unplugged, the peer gone) marks the line failed with the reason; it then takes and gives no more
// bytes.  The line's time is the clock's, as service() hands it over (the PC services its lines at
// every wait, and at a register access once half a millisecond has passed), so gathering runs on
// the virtual clock as on the real one.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/lines/line.h"

namespace kvr7 {

class FdLine : public Line {
 public:
  // The most bytes one write hands to the descriptor.
  static constexpr std::size_t kWriteChunk = 256;
  // From this many queued bytes on the line reports CTS dropped.
  static constexpr std::size_t kQueueCtsLimit = 256;
  // A byte handed over beyond this many queued bytes is refused (writeByte is false).
  static constexpr std::size_t kQueueMax = 1024;
  // After the descriptor refused bytes, writeByte and cts() try again only this much later.
  static constexpr std::uint64_t kWriteRetryUs = 1000;
  // Reads that found bytes this close together are a stream, which is read at most every
  // kStreamHoldUs (a few line bursts; far below what the receive ring and the kernel hold).
  static constexpr std::uint64_t kStreamGapUs = 5000;
  static constexpr int kStreamReads = 4;
  // An answer of up to this many bytes is never held (status lines, dump rows).
  static constexpr std::size_t kShortAnswerBytes = 64;
  static constexpr std::uint64_t kStreamHoldUs = 5000;
  // A stream that has lasted this long is read at most every kLongStreamHoldUs.
  static constexpr std::uint64_t kLongStreamUs = 100'000;
  static constexpr std::uint64_t kLongStreamHoldUs = 20'000;

  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  void setModemControl(bool dtr, bool rts) override;
  bool cts() override;
  bool peerCts() override { return !failed_ && peerCts_; }
  bool writeByte(std::uint8_t byte) override;
  int readByte() override;
  int waitFd() const override;
  void polled(bool readable) override;
  std::uint64_t nextServiceUs(std::uint64_t nowUs) const override;
  void service(std::uint64_t nowUs) override;
  bool failed() const override { return failed_; }
  std::string failure() const override;

  // Bytes handed over and not yet taken by the descriptor.
  std::size_t queuedBytes() const { return queue_.size(); }
  const std::string& name() const { return name_; }

 protected:
  // Takes ownership of fd.  name is what errors are reported under (the path, or HOST:PORT).
  FdLine(int fd, std::string name);

  // The far end's own clear-to-send (a line without modem signals: always).
  virtual bool farEndCts() { return true; }
  // Whether a dropped RTS keeps received bytes in the kernel (a line without modem signals,
  // where nothing else would stop the far end).
  virtual bool holdsWhileRtsDropped() const { return true; }
  virtual ssize_t readSome(std::uint8_t* data, std::size_t size);
  virtual ssize_t writeSome(const std::uint8_t* data, std::size_t size);
  // What a read of 0 bytes means on this descriptor.
  virtual std::string endOfInputReason() const { return "the device hung up"; }

  // Writes what is gathered, as far as the descriptor takes it now (never waits).
  void sendGathered();
  // Marks the line failed for good (the first reason is kept).
  void fail(const std::string& reason);
  // Marks the line failed when err is not a passing condition; true when it was one.
  bool failOnError(int err, const char* what);
  int fd() const { return fd_; }
  bool rtsRaised() const { return rts_; }
  // The time of the latest service().
  std::uint64_t nowUs() const { return nowUs_; }

 private:
  bool readingHeld() const;
  void takeInput();
  void flushQueue();
  // Whether a write outside service() is due: the descriptor refused bytes kWriteRetryUs ago or
  // longer, or took everything last time and a whole chunk is waiting.
  bool mayWriteNow() const;
  void noteRefused();

  int fd_;
  std::string name_;
  bool rts_ = true;
  bool peerCts_ = true;  // farEndCts() when last asked
  bool failed_ = false;
  std::string failure_;
  // Room for what a long hold gathers at the fastest speeds, so it is taken in one read.
  std::array<std::uint8_t, 1024> input_{};
  std::size_t inputBegin_ = 0, inputEnd_ = 0;
  // The last read found the descriptor empty; cleared by service() outside a stream's hold, or,
  // once the clock polls the descriptor, by a poll that finds it readable and at a hold's end.
  bool inputDrained_ = false;
  // The clock polls the descriptor (polled() has been called), so an emptied descriptor need not
  // be read again at every service to see whether bytes came.
  bool pollsWatch_ = false;
  // A hold was set: the descriptor is read when it ends, whatever a poll says.
  bool readAtHoldEnd_ = false;
  // When the last read that found bytes was made, and until when a stream's hold lasts (the
  // line's time; 0: no hold).
  std::uint64_t lastDataReadUs_ = 0;
  std::uint64_t holdUntilUs_ = 0;
  // When the stream being read began (the line's time; 0: no stream).
  std::uint64_t streamSinceUs_ = 0;
  int dataReadsSinceWrite_ = 0;
  std::size_t bytesSinceWrite_ = 0;
  bool holding() const;
  // Whether a read that found bytes at nowUs continues a stream.
  bool continuesStream(std::uint64_t nowUs) const;
  std::deque<std::uint8_t> queue_;
  std::uint64_t nowUs_ = 0;
  // The descriptor refused bytes at refusedAtUs_ and has not taken all since.
  bool writeRefused_ = false;
  std::uint64_t refusedAtUs_ = 0;
};

// The system's text for an error number, starting with a small letter ("connection refused").
std::string systemReason(int err);

}  // namespace kvr7
