// A byte channel over a connected, non-blocking Winsock socket.  Its wait handle is a
// manual-reset event that the socket signals on FD_READ and FD_CLOSE (WSAEventSelect); a read
// resets it (WSAEnumNetworkEvents) before it takes the bytes, so bytes that come after are
// signalled again.  Once the peer has closed, the event stays signalled until the read that
// finds the end.
#pragma once

#include <winsock2.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/lines/byte_channel.h"

namespace kvr7 {

class SocketChannel final : public ByteChannel {
 public:
  // Takes ownership of socket (closed with the channel).
  explicit SocketChannel(SOCKET socket);
  ~SocketChannel() override;
  SocketChannel(const SocketChannel&) = delete;
  SocketChannel& operator=(const SocketChannel&) = delete;

  // The Winsock error that kept the event from being set up, 0 when it is.
  int setupError() const { return setupError_; }

  std::ptrdiff_t readSome(std::uint8_t* data, std::size_t size) override;
  std::ptrdiff_t writeSome(const std::uint8_t* data, std::size_t size) override;
  WaitHandle waitHandle() const override;
  std::string endOfInputReason() const override { return "connection closed by the peer"; }
  std::string errorReason(int err) const override;

 private:
  // Records code as the reason of the failure; errno EIO, -1.
  std::ptrdiff_t failWith(int code);

  SOCKET socket_;
  WSAEVENT event_;
  int setupError_ = 0;
  int lastError_ = 0;
  bool closeSeen_ = false;
};

// Starts Winsock for the process, once; 0, or the error that kept it from starting.
int startWinsock();

}  // namespace kvr7
