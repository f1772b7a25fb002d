/*
 * Passes reads and writes straight to the system calls and returns their results unchanged,
 * partial counts and -1 with errno included.
 */
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock/posix/fd_wait_handle.h"
#include "platform/lines/posix/fd_channel.h"

namespace kvr7 {

FdChannel::~FdChannel() {
  if (fd_ >= 0) ::close(fd_);
}

std::ptrdiff_t FdChannel::readSome(std::uint8_t* data, std::size_t size) {
  return ::read(fd_, data, size);
}

std::ptrdiff_t FdChannel::writeSome(const std::uint8_t* data, std::size_t size) {
  return ::write(fd_, data, size);
}

WaitHandle FdChannel::waitHandle() const {
  return fdWaitHandle(fd_);
}

std::ptrdiff_t SocketChannel::readSome(std::uint8_t* data, std::size_t size) {
  // Gives 0 once the peer has ended its stream, as opposed to -1 with EAGAIN when nothing has
  // arrived yet.
  return ::recv(fd(), data, size, 0);
}

std::ptrdiff_t SocketChannel::writeSome(const std::uint8_t* data, std::size_t size) {
  return ::send(fd(), data, size, MSG_NOSIGNAL);
}

}  // namespace kvr7
