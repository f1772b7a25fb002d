#include "platform/lines/fd_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kvr7 {

std::string systemReason(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

FdLine::FdLine(std::unique_ptr<ByteChannel> channel, std::string name)
    : channel_(std::move(channel)), name_(std::move(name)) {}

FdLine::~FdLine() {
  sendGathered();
}

void FdLine::sendGathered() {
  if (channel_ && !failed_) flushQueue();
}

void FdLine::setModemControl(bool dtr, bool rts) {
  channel_->setModemLines(dtr, rts);
  rts_ = rts;
}

bool FdLine::cts() {
  if (failed_) return false;
  if (mayWriteNow()) flushQueue();
  if (queue_.size() >= kQueueCtsLimit) return false;
  peerCts_ = farEndCts();
  return peerCts_;
}

bool FdLine::writeByte(std::uint8_t byte) {
  if (failed_) return false;
  // The far end is to answer: read it as soon as it does, and count a stream from its answer on.
  holdUntilUs_ = 0;
  lastDataReadUs_ = 0;
  streamSinceUs_ = 0;
  dataReadsSinceWrite_ = 0;
  bytesSinceWrite_ = 0;
  if (queue_.size() >= kQueueMax) {
    flushQueue();
    if (queue_.size() >= kQueueMax) return false;
  }
  queue_.push_back(byte);
  if (mayWriteNow()) flushQueue();
  return !failed_;
}

int FdLine::readByte() {
  if (failed_ || readingHeld()) return -1;
  // A descriptor found empty is not asked again before the next service: the PC services its
  // lines whenever it waits or reads a register after a while, so asking at every touch in
  // between would only cost empty reads.
  if (inputBegin_ == inputEnd_ && !inputDrained_) takeInput();
  if (inputBegin_ == inputEnd_) return -1;
  return input_[inputBegin_++];
}

WaitHandle FdLine::waitHandle() const {
  // A line that is held, failed or still has bytes to hand out has nothing to wait for on the
  // descriptor; reporting it would make a poll return at once without anything being taken.
  if (failed_ || readingHeld() || inputBegin_ != inputEnd_ || holding()) return {};
  return channel_->waitHandle();
}

std::uint64_t FdLine::nextServiceUs(std::uint64_t nowUs) const {
  if (holding() && !failed_) return holdUntilUs_;
  return Line::nextServiceUs(nowUs);
}

void FdLine::polled(bool readable) {
  pollsWatch_ = true;
  if (readable && !holding()) inputDrained_ = false;
}

bool FdLine::holding() const {
  return holdUntilUs_ != 0 && inputDrained_ && nowUs_ < holdUntilUs_;
}

// Received bytes are left to readByte, which the UART asks right after a service; reading here
// as well would cost a second, empty read each time.  Where the clock sleeps on the channel, an
// emptied one waits for the poll to find it readable: reading it at every service would find it
// empty after each answer it had just read.
void FdLine::service(std::uint64_t nowUs) {
  nowUs_ = std::max(nowUs_, nowUs);
  if (failed_) return;
  if (!holding() && (!pollsWatch_ || readAtHoldEnd_)) inputDrained_ = false;
  flushQueue();
}

std::string FdLine::failure() const {
  return failed_ ? name_ + ": " + failure_ : std::string();
}

std::ptrdiff_t FdLine::readSome(std::uint8_t* data, std::size_t size) {
  return channel_->readSome(data, size);
}

std::ptrdiff_t FdLine::writeSome(const std::uint8_t* data, std::size_t size) {
  return channel_->writeSome(data, size);
}

void FdLine::fail(const std::string& reason) {
  if (failed_) return;
  failed_ = true;
  failure_ = reason;
  queue_.clear();
  inputBegin_ = inputEnd_ = 0;
}

bool FdLine::failOnError(int err, const char* what) {
  if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return true;
  const std::string words = channel_->errorReason(err);
  fail(std::string(what) + " failed: " + (words.empty() ? systemReason(err) : words));
  return false;
}

bool FdLine::mayWriteNow() const {
  if (writeRefused_) return nowUs_ - refusedAtUs_ >= kWriteRetryUs;
  return queue_.size() >= kWriteChunk;
}

bool FdLine::readingHeld() const {
  return !rts_ && holdsWhileRtsDropped();
}

void FdLine::takeInput() {
  const std::ptrdiff_t n = readSome(input_.data(), input_.size());
  if (n > 0) {
    inputBegin_ = 0;
    inputEnd_ = static_cast<std::size_t>(n);
    // A read that did not fill the buffer emptied the channel: asking again before the next
    // service would find nothing.
    inputDrained_ = inputEnd_ < input_.size();
    const std::uint64_t now = nowUs_;
    ++dataReadsSinceWrite_;
    bytesSinceWrite_ += inputEnd_;
    const bool streaming = dataReadsSinceWrite_ >= kStreamReads &&
                           bytesSinceWrite_ > kShortAnswerBytes && continuesStream(now);
    if (!streaming) {
      streamSinceUs_ = 0;
    } else if (streamSinceUs_ == 0) {
      streamSinceUs_ = now;
    }
    const std::uint64_t hold =
        streaming && now - streamSinceUs_ >= kLongStreamUs ? kLongStreamHoldUs : kStreamHoldUs;
    holdUntilUs_ = streaming && inputDrained_ ? now + hold : 0;
    readAtHoldEnd_ = holdUntilUs_ != 0;
    lastDataReadUs_ = now;
  } else if (n == 0) {
    fail(endOfInputReason());
  } else {
    const int err = errno;
    if (failOnError(err, "read") && err != EINTR) {
      inputDrained_ = true;
      readAtHoldEnd_ = false;
    }
  }
}

// The read that ends a hold comes a little after it (the PC wakes late); it still belongs to the
// stream that the hold was for.
bool FdLine::continuesStream(std::uint64_t nowUs) const {
  if (lastDataReadUs_ == 0) return false;
  if (nowUs - lastDataReadUs_ <= kStreamGapUs) return true;
  return holdUntilUs_ != 0 && nowUs <= holdUntilUs_ + kStreamGapUs;
}

void FdLine::flushQueue() {
  while (!queue_.empty() && !failed_) {
    std::array<std::uint8_t, kWriteChunk> chunk{};
    std::size_t size = 0;
    for (auto it = queue_.begin(); it != queue_.end() && size < chunk.size(); ++it) {
      chunk[size++] = *it;
    }
    const std::ptrdiff_t n = writeSome(chunk.data(), size);
    if (n < 0) {
      const int err = errno;
      if (failOnError(err, "write") && err == EINTR) continue;
      noteRefused();
      return;
    }
    queue_.erase(queue_.begin(), queue_.begin() + n);
    if (static_cast<std::size_t>(n) < size) {
      noteRefused();
      return;
    }
  }
  writeRefused_ = false;
}

void FdLine::noteRefused() {
  writeRefused_ = true;
  refusedAtUs_ = nowUs_;
}

}  // namespace kvr7
