// File streams in DOS text and binary mode.
//
// Reading is buffered.  Writing goes to the host within each call, so a call that reports its
// bytes as written has handed them to the host, and a failure is seen by the call that met it.
#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/host_files.h"

namespace kvr7 {
namespace {

constexpr std::size_t kBufferSize = 4096;
constexpr char kCtrlZ = 0x1A;

bool isText(FileMode mode) {
  return mode == FileMode::ReadText || mode == FileMode::WriteText;
}
bool isWrite(FileMode mode) {
  return mode == FileMode::WriteText || mode == FileMode::WriteBinary;
}

}  // namespace

DosFile::DosFile(Dos& dos, int fd, FileMode mode, std::string hostPath)
    : dos_(dos), fd_(fd), mode_(mode), hostPath_(std::move(hostPath)), buffer_(kBufferSize) {}

DosFile::~DosFile() {
  abandon();
}

bool DosFile::fillBuffer() {
  if (eof_ || error_ || fd_ < 0 || isWrite(mode_)) return false;
  bufferPos_ = bufferLen_ = 0;
  std::size_t n = 0;
  const int error = dos_.attempt(hostPath_, Dos::Access::Read, [&] {
    return host_files::readSome(fd_, buffer_.data(), buffer_.size(), &n);
  });
  if (error != doserr::kNone) {
    error_ = true;
    return false;
  }
  if (n == 0) {
    eof_ = true;
    return false;
  }
  bufferLen_ = n;
  return true;
}

// Hands the buffer to the host; what could not be written stays counted as not done.
bool DosFile::flushBuffer() {
  std::size_t done = 0;
  const int error = dos_.attempt(hostPath_, Dos::Access::Write, [&] {
    return host_files::writeAll(fd_, buffer_.data(), bufferLen_, &done);
  });
  bufferLen_ = 0;
  if (error != doserr::kNone) {
    error_ = true;
    return false;
  }
  return true;
}

bool DosFile::deviceFailure(int err, bool writing) {
  // A host failure met outside attempt(): let the handler see it the same way.
  const int error = dos_.attempt(hostPath_, writing ? Dos::Access::Write : Dos::Access::Read,
                                 [err] { return err; });
  error_ = error != doserr::kNone;
  return !error_;
}

int DosFile::getByte() {
  if (fd_ < 0 || isWrite(mode_)) return -1;
  if (bufferPos_ == bufferLen_ && !fillBuffer()) return -1;
  const char c = buffer_[bufferPos_++];
  if (!isText(mode_)) return static_cast<unsigned char>(c);
  if (c == kCtrlZ) {
    // Ctrl-Z ends a text file; it stays unread so the end stays the end.
    --bufferPos_;
    eof_ = true;
    return -1;
  }
  if (c == '\r') {
    if (bufferPos_ == bufferLen_ && !fillBuffer()) {
      // A CR as the very last byte stays a CR, and the end is seen on the next call.
      if (!error_) eof_ = false;
      return '\r';
    }
    if (buffer_[bufferPos_] == '\n') {
      ++bufferPos_;
      return '\n';
    }
  }
  return static_cast<unsigned char>(c);
}

bool DosFile::getLine(char* line, int limit) {
  if (line == nullptr || limit <= 0) return false;
  int n = 0;
  bool any = false;
  while (n < limit - 1) {
    const int c = getByte();
    if (c < 0) break;
    any = true;
    line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[n] = '\0';
  return any || limit == 1;
}

std::size_t DosFile::read(void* data, std::size_t size) {
  auto* out = static_cast<char*>(data);
  std::size_t done = 0;
  if (!isText(mode_)) {
    while (done < size) {
      if (bufferPos_ == bufferLen_ && !fillBuffer()) break;
      const std::size_t n = std::min(size - done, bufferLen_ - bufferPos_);
      std::memcpy(out + done, buffer_.data() + bufferPos_, n);
      bufferPos_ += n;
      done += n;
    }
    return done;
  }
  while (done < size) {
    const int c = getByte();
    if (c < 0) break;
    out[done++] = static_cast<char>(c);
  }
  return done;
}

std::size_t DosFile::write(const void* data, std::size_t size) {
  if (fd_ < 0 || !isWrite(mode_) || error_) return 0;
  const auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // Fill the buffer with as many source bytes as fit once translated.
    std::size_t taken = 0;
    bufferLen_ = 0;
    while (done + taken < size && bufferLen_ + 2 <= buffer_.size()) {
      const char c = in[done + taken];
      if (c == '\n' && isText(mode_)) buffer_[bufferLen_++] = '\r';
      buffer_[bufferLen_++] = c;
      ++taken;
    }
    if (!flushBuffer()) return done;
    done += taken;
  }
  return done;
}

bool DosFile::putText(std::string_view text) {
  return write(text.data(), text.size()) == text.size();
}

bool DosFile::seek(std::int64_t offset, int whence) {
  if (fd_ < 0 || error_) return false;
  if (whence == SEEK_CUR && !isWrite(mode_)) {
    offset -= static_cast<std::int64_t>(bufferLen_ - bufferPos_);
  }
  if (host_files::seek(fd_, offset, whence) < 0) return false;
  bufferPos_ = bufferLen_ = 0;
  eof_ = false;
  return true;
}

std::int64_t DosFile::tell() {
  if (fd_ < 0) return -1;
  const std::int64_t at = host_files::seek(fd_, 0, SEEK_CUR);
  if (at < 0) return -1;
  if (isWrite(mode_)) return at;
  return at - static_cast<std::int64_t>(bufferLen_ - bufferPos_);
}

// Closes the descriptor, after making sure the data reached the medium when syncFirst (a removable
// drive reports its failures here); false when that failed.
bool DosFile::closeDescriptor(bool syncFirst) {
  bool ok = !error_;
  if (syncFirst && ok) {
    ok = dos_.attempt(hostPath_, Dos::Access::Sync, [this] { return host_files::sync(fd_); }) ==
         doserr::kNone;
  }
  const int closeError = host_files::close(fd_);
  if (closeError != 0 && isWrite(mode_) && ok) ok = deviceFailure(closeError, true);
  fd_ = -1;
  --dos_.openFiles_;
  error_ = !ok;
  return ok;
}

bool DosFile::close() {
  if (fd_ < 0) return !error_;
  if (!isWrite(mode_)) return closeDescriptor(false);
  bool ok = closeDescriptor(true);
  if (ok) ok = replaceTarget();
  if (!ok) dropWritten();
  error_ = !ok;
  return ok;
}

void DosFile::abandon() {
  if (fd_ < 0) return;
  const bool written = isWrite(mode_);
  // What is kept under a name that had no file must be on the disk like any saved file.
  closeDescriptor(written && !targetExisted_);
  dropWritten();
}

}  // namespace kvr7
