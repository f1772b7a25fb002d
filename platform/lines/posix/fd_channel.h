// Byte channels over a non-blocking POSIX descriptor: a tty device or a pseudo-terminal
// (read/write), and a socket (recv/send).
#pragma once

#include "platform/lines/byte_channel.h"

namespace kvr7 {

class FdChannel : public ByteChannel {
 public:
  // Takes ownership of fd (closed with the channel).
  explicit FdChannel(int fd) : fd_(fd) {}
  ~FdChannel() override;
  FdChannel(const FdChannel&) = delete;
  FdChannel& operator=(const FdChannel&) = delete;
  std::ptrdiff_t readSome(std::uint8_t* data, std::size_t size) override;
  std::ptrdiff_t writeSome(const std::uint8_t* data, std::size_t size) override;
  WaitHandle waitHandle() const override;
  int fd() const { return fd_; }

 private:
  int fd_;
};

class SocketChannel final : public FdChannel {
 public:
  explicit SocketChannel(int fd) : FdChannel(fd) {}
  std::ptrdiff_t readSome(std::uint8_t* data, std::size_t size) override;
  // MSG_NOSIGNAL: a peer that has gone is a failed line, not a SIGPIPE.
  std::ptrdiff_t writeSome(const std::uint8_t* data, std::size_t size) override;
  std::string endOfInputReason() const override { return "connection closed by the peer"; }
};

}  // namespace kvr7
