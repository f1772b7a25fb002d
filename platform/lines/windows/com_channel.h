// A byte channel over a Windows COM port opened for overlapped I/O, so that nothing it does
// waits.
//
// Reading: the port's time-outs (ReadIntervalTimeout MAXDWORD, no total time-out) make a read
// return at once with what has arrived.  When it finds nothing, the channel waits on an
// overlapped WaitCommEvent(EV_RXCHAR).  A driver that keeps an empty read pending instead (wine's,
// on a pseudo-terminal) completes that read once bytes come, and the channel then waits on the
// read itself.  Either way the wait handle is a manual-reset event that stays signalled until the
// bytes are taken, and it is reset and armed again once they are.
// Writing: the bytes are copied to a buffer of the channel's own and written overlapped; while
// that write is still going, another one is refused (EAGAIN), as a full kernel buffer refuses one.
// A read or write that fails is reported with EIO, and errorReason() gives the system's words.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/lines/byte_channel.h"

namespace kvr7 {

class ComChannel final : public ByteChannel {
 public:
  // The most bytes one read takes and one write hands over.
  static constexpr std::size_t kBufferSize = 1024;

  // Takes ownership of port, opened with FILE_FLAG_OVERLAPPED.  Nothing is read before start().
  explicit ComChannel(HANDLE port);
  ~ComChannel() override;
  ComChannel(const ComChannel&) = delete;
  ComChannel& operator=(const ComChannel&) = delete;

  // Whether the events of the overlapped operations could be made; the Windows error if not.
  DWORD setupError() const { return setupError_; }
  // Arms the first read, once the port's time-outs are set.
  void start();

  std::ptrdiff_t readSome(std::uint8_t* data, std::size_t size) override;
  std::ptrdiff_t writeSome(const std::uint8_t* data, std::size_t size) override;
  WaitHandle waitHandle() const override;
  std::string errorReason(int err) const override;

  // Waits at most timeoutMs for the write in progress to be done (when the line closes).
  void finishWriting(DWORD timeoutMs);
  HANDLE port() const { return port_; }

 private:
  // Bytes into the buffer from a read that has completed or completes at once; false with errno
  // set otherwise (EAGAIN while nothing has come).
  bool fill();
  bool startRead();
  // Takes the bytes of a completed read; false (EAGAIN) for none, and the port's event is armed.
  bool tookRead(DWORD count);
  // After the bytes were taken: the next read, or the wait for bytes to come.
  void arm();
  void armEventWait();
  bool writeDone();
  // Records code as the reason of the failure; errno EIO, false.
  bool failWith(DWORD code);

  HANDLE port_;
  DWORD setupError_ = 0;
  // The first error of an operation that the line has not been told of yet, and the latest one.
  DWORD pendingError_ = 0;
  DWORD lastError_ = 0;

  std::array<std::uint8_t, kBufferSize> input_{};
  std::size_t inputBegin_ = 0, inputEnd_ = 0;
  OVERLAPPED readOp_{};
  bool readPending_ = false;

  OVERLAPPED eventOp_{};
  DWORD eventMask_ = 0;
  bool eventPending_ = false;
  // The line waits on the port's event (a read found nothing), not on the read's own.
  bool waitingOnEvent_ = false;

  std::array<std::uint8_t, kBufferSize> output_{};
  OVERLAPPED writeOp_{};
  bool writePending_ = false;
};

}  // namespace kvr7
