// Standard input read line by line on Windows.
//
// A file is read at once: its bytes are always there.  A pipe (or a device) may make a read wait
// for as long as the other end likes, and nothing breaks a waiting ReadFile off as a POSIX signal
// breaks read() off.  So a thread of its own reads from it, one byte each time the program asks for
// one, and the program waits for that byte in the waiter, whose sleep the console's control
// handler ends: after a closed console (the ending signal) the read ends as the end of the input
// does, and the program goes on to its end.  One byte at a time, as on POSIX systems: nothing
// beyond the line is taken from a pipe that a shell started with "!" reads next.  Where the pipe
// says it holds bytes already they are read without the thread.
#include <io.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>

#include "cli/line_input.h"
#include "platform/clock/waiter.h"
#include "platform/clock/windows/handle_wait_handle.h"
#include "platform/terminal/signals.h"

namespace kvr7 {

struct FdByteReader {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool direct = false;   // a file, read at once; else read by the thread
  bool serving = false;  // the thread has been started
  HANDLE asked = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset: read one byte
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);   // manual-reset: it is read
  // Written by the thread before it sets ready, read by the program after ready is set.
  char byte = 0;
  bool gotByte = false;
  std::atomic<bool> quit{false};
  bool outstanding = false;  // the program's side: a byte has been asked for and not taken
  bool ended = false;        // the program's side: the input has ended

  ~FdByteReader() {
    CloseHandle(asked);
    CloseHandle(ready);
  }
};

namespace {

enum class ByteRead { Byte, End, BrokenOff };

// Reads one byte from file; false at the end of the input or when the read fails.
bool readOneByte(HANDLE file, char* byte) {
  DWORD got = 0;
  return ReadFile(file, byte, 1, &got, nullptr) && got == 1;
}

void serveReads(std::shared_ptr<FdByteReader> reader) {
  for (;;) {
    WaitForSingleObject(reader->asked, INFINITE);
    if (reader->quit.load()) return;
    reader->gotByte = readOneByte(reader->file, &reader->byte);
    SetEvent(reader->ready);
    if (!reader->gotByte) return;  // the end stays the end
  }
}

bool holdsBytes(HANDLE file) {
  DWORD available = 0;
  return PeekNamedPipe(file, nullptr, 0, nullptr, &available, nullptr) && available > 0;
}

ByteRead readThroughThread(const std::shared_ptr<FdByteReader>& reader, char* byte) {
  const HANDLE file = reader->file;
  if (!reader->serving) {
    std::thread(serveReads, reader).detach();
    reader->serving = true;
  }
  if (reader->ended) return ByteRead::End;
  if (!reader->outstanding) {
    if (holdsBytes(file)) return readOneByte(file, byte) ? ByteRead::Byte : ByteRead::End;
    ResetEvent(reader->ready);
    reader->outstanding = true;
    SetEvent(reader->asked);
  }
  for (;;) {
    // The byte asked for stays asked for: a later read takes it.
    if (signals::endingSignal() != 0) return ByteRead::BrokenOff;
    const WaitOutcome outcome = waitForHandles(handleWaitHandle(reader->ready), {}, std::nullopt);
    if (outcome.slept && outcome.firstReady) break;
    if (!outcome.slept && !outcome.interrupted) return ByteRead::End;  // no wait is possible
  }
  reader->outstanding = false;
  if (!reader->gotByte) {
    reader->ended = true;
    return ByteRead::End;
  }
  *byte = reader->byte;
  return ByteRead::Byte;
}

}  // namespace

FdLineInput::FdLineInput(int fd, TerminalKeyboard* terminal) : fd_(fd), terminal_(terminal) {}

FdLineInput::~FdLineInput() {
  if (reader_ && reader_->serving && !reader_->ended && !reader_->outstanding) {
    reader_->quit.store(true);
    SetEvent(reader_->asked);
  }
}

bool FdLineInput::readByte(char& byte) {
  if (!reader_) {
    reader_ = std::make_shared<FdByteReader>();
    reader_->file = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    reader_->direct = GetFileType(reader_->file) == FILE_TYPE_DISK || reader_->asked == nullptr ||
                      reader_->ready == nullptr;
  }
  if (reader_->direct) return readOneByte(reader_->file, &byte);
  return readThroughThread(reader_, &byte) == ByteRead::Byte;
}

}  // namespace kvr7
