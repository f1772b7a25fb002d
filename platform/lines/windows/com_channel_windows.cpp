#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/windows/wide_text.h"
#include "platform/clock/windows/handle_wait_handle.h"
#include "platform/lines/windows/com_channel.h"

namespace kvr7 {
namespace {

// A manual-reset event: the waiter looks at it after waking, and looking must not reset it.
HANDLE manualResetEvent() {
  return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// Waits for an operation that has been cancelled to be over, so its buffer may go.
void settle(HANDLE port, OVERLAPPED& op, bool& pending) {
  if (!pending) return;
  DWORD count = 0;
  GetOverlappedResult(port, &op, &count, TRUE);
  pending = false;
}

}  // namespace

ComChannel::ComChannel(HANDLE port) : port_(port) {
  for (OVERLAPPED* op : {&readOp_, &eventOp_, &writeOp_}) {
    op->hEvent = manualResetEvent();
    if (op->hEvent == nullptr && setupError_ == 0) setupError_ = GetLastError();
  }
}

ComChannel::~ComChannel() {
  if (port_ != INVALID_HANDLE_VALUE) {
    // The read and the wait for the port's event are still going: cancelled, and waited for.
    if (readPending_ || eventPending_ || writePending_) CancelIoEx(port_, nullptr);
    settle(port_, readOp_, readPending_);
    settle(port_, eventOp_, eventPending_);
    settle(port_, writeOp_, writePending_);
    CloseHandle(port_);
  }
  for (OVERLAPPED* op : {&readOp_, &eventOp_, &writeOp_}) {
    if (op->hEvent != nullptr) CloseHandle(op->hEvent);
  }
}

void ComChannel::start() {
  arm();
}

std::ptrdiff_t ComChannel::readSome(std::uint8_t* data, std::size_t size) {
  if (inputBegin_ == inputEnd_ && !fill()) return -1;
  const std::size_t count = std::min(size, inputEnd_ - inputBegin_);
  std::memcpy(data, input_.data() + inputBegin_, count);
  inputBegin_ += count;
  if (inputBegin_ == inputEnd_) arm();
  return static_cast<std::ptrdiff_t>(count);
}

bool ComChannel::fill() {
  if (pendingError_ != 0) {
    const DWORD code = pendingError_;
    pendingError_ = 0;
    return failWith(code);
  }
  if (readPending_) {
    DWORD count = 0;
    if (!GetOverlappedResult(port_, &readOp_, &count, FALSE)) {
      const DWORD code = GetLastError();
      if (code == ERROR_IO_INCOMPLETE) {
        errno = EAGAIN;
        return false;
      }
      readPending_ = false;
      return failWith(code);
    }
    readPending_ = false;
    return tookRead(count);
  }
  if (waitingOnEvent_ && eventPending_ && !HasOverlappedIoCompleted(&eventOp_) &&
      WaitForSingleObject(eventOp_.hEvent, 0) != WAIT_OBJECT_0) {
    // Nothing has come since the last read found the port empty.
    errno = EAGAIN;
    return false;
  }
  return startRead();
}

bool ComChannel::startRead() {
  waitingOnEvent_ = false;
  if (!ReadFile(port_, input_.data(), static_cast<DWORD>(input_.size()), nullptr, &readOp_)) {
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) return failWith(code);
    readPending_ = true;
    errno = EAGAIN;
    return false;
  }
  DWORD count = 0;
  if (!GetOverlappedResult(port_, &readOp_, &count, FALSE)) return failWith(GetLastError());
  return tookRead(count);
}

bool ComChannel::tookRead(DWORD count) {
  if (count > 0) {
    inputBegin_ = 0;
    inputEnd_ = count;
    return true;
  }
  // Nothing there (a driver that answers an empty read at once, or one that ended a pending read
  // without bytes): the port's own event says when bytes come.
  armEventWait();
  errno = EAGAIN;
  return false;
}

void ComChannel::arm() {
  const bool bytes = startRead();
  const bool failed = !bytes && errno != EAGAIN;
  if (failed) pendingError_ = lastError_;
  if (bytes || failed) {
    // Bytes at once, or an error: the wait must end at once, so the line reads them.
    waitingOnEvent_ = false;
    SetEvent(readOp_.hEvent);
  }
}

void ComChannel::armEventWait() {
  waitingOnEvent_ = true;
  HANDLE event = eventOp_.hEvent;
  if (eventPending_ && !HasOverlappedIoCompleted(&eventOp_)) {
    // Still armed: only a signal of our own (below) is taken back.  Should the wait complete
    // right after, its signal is kept.
    ResetEvent(event);
    if (HasOverlappedIoCompleted(&eventOp_)) SetEvent(event);
  } else {
    eventPending_ = false;
    ResetEvent(event);
    if (WaitCommEvent(port_, &eventMask_, &eventOp_)) {
      SetEvent(event);
    } else if (GetLastError() == ERROR_IO_PENDING) {
      eventPending_ = true;
    } else {
      // The port takes no wait: its error is the line's on the next read.
      pendingError_ = GetLastError();
      SetEvent(event);
      return;
    }
  }
  // Bytes that came between the empty read and the wait may have gone uncounted by the event.
  COMSTAT status{};
  DWORD errors = 0;
  if (ClearCommError(port_, &errors, &status) && status.cbInQue > 0) SetEvent(event);
}

std::ptrdiff_t ComChannel::writeSome(const std::uint8_t* data, std::size_t size) {
  if (!writeDone()) return -1;
  const std::size_t count = std::min(size, output_.size());
  std::memcpy(output_.data(), data, count);
  if (!WriteFile(port_, output_.data(), static_cast<DWORD>(count), nullptr, &writeOp_)) {
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) {
      failWith(code);
      return -1;
    }
  }
  // Done at once or still going: the next write asks which.
  writePending_ = true;
  return static_cast<std::ptrdiff_t>(count);
}

bool ComChannel::writeDone() {
  if (!writePending_) return true;
  DWORD count = 0;
  if (!GetOverlappedResult(port_, &writeOp_, &count, FALSE)) {
    const DWORD code = GetLastError();
    if (code == ERROR_IO_INCOMPLETE) {
      errno = EAGAIN;
      return false;
    }
    writePending_ = false;
    return failWith(code);
  }
  writePending_ = false;
  return true;
}

void ComChannel::finishWriting(DWORD timeoutMs) {
  if (writePending_) WaitForSingleObject(writeOp_.hEvent, timeoutMs);
}

WaitHandle ComChannel::waitHandle() const {
  return handleWaitHandle(waitingOnEvent_ ? eventOp_.hEvent : readOp_.hEvent);
}

std::string ComChannel::errorReason(int err) const {
  (void)err;
  return lastError_ != 0 ? windowsErrorText(lastError_) : std::string();
}

bool ComChannel::failWith(DWORD code) {
  lastError_ = code;
  errno = EIO;
  return false;
}

}  // namespace kvr7
