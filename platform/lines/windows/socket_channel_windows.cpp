#include <winsock2.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/base/windows/wide_text.h"
#include "platform/clock/windows/handle_wait_handle.h"
#include "platform/lines/windows/socket_channel.h"

namespace kvr7 {

int startWinsock() {
  // Lives with the process, as the sockets it serves may.
  static const int started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return started;
}

SocketChannel::SocketChannel(SOCKET socket) : socket_(socket), event_(WSACreateEvent()) {
  if (event_ == WSA_INVALID_EVENT) {
    setupError_ = WSAGetLastError();
  } else if (WSAEventSelect(socket_, event_, FD_READ | FD_CLOSE) != 0) {
    setupError_ = WSAGetLastError();
  }
}

SocketChannel::~SocketChannel() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  if (event_ != WSA_INVALID_EVENT) WSACloseEvent(event_);
}

std::ptrdiff_t SocketChannel::readSome(std::uint8_t* data, std::size_t size) {
  // The event is reset before the bytes are taken: what comes after the read signals it again.
  WSANETWORKEVENTS happened{};
  if (WSAEnumNetworkEvents(socket_, event_, &happened) == 0 &&
      (happened.lNetworkEvents & FD_CLOSE) != 0) {
    closeSeen_ = true;
  }
  const int count = recv(socket_, reinterpret_cast<char*>(data),
                         static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  if (count == SOCKET_ERROR) {
    const int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK) return failWith(code);
    errno = EAGAIN;
    return -1;
  }
  // The peer has closed: no event comes for the end that the next read finds.
  if (closeSeen_ && count > 0) WSASetEvent(event_);
  return count;
}

std::ptrdiff_t SocketChannel::writeSome(const std::uint8_t* data, std::size_t size) {
  const int count = send(socket_, reinterpret_cast<const char*>(data),
                         static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  if (count != SOCKET_ERROR) return count;
  const int code = WSAGetLastError();
  if (code != WSAEWOULDBLOCK) return failWith(code);
  errno = EAGAIN;
  return -1;
}

WaitHandle SocketChannel::waitHandle() const {
  return handleWaitHandle(event_);
}

std::string SocketChannel::errorReason(int err) const {
  (void)err;
  return lastError_ != 0 ? windowsErrorText(static_cast<unsigned long>(lastError_)) : std::string();
}

std::ptrdiff_t SocketChannel::failWith(int code) {
  lastError_ = code;
  errno = EIO;
  return -1;
}

}  // namespace kvr7
