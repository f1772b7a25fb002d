/*
 * Opens a TCP connection to a HOST:PORT text and turns it into a line. The text is split, Winsock
 * started and the host resolved; then the addresses found are tried one after another until one
 * connects or the list ends, under one common deadline. The connected socket passes to a
 * SocketChannel, which tcpLineOn takes over. A failure on the way comes back as a Failure whose
 * reason starts with the given text.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>

#include "platform/base/windows/wide_text.h"
#include "platform/clock/clock.h"
#include "platform/lines/host_port.h"
#include "platform/lines/tcp_line.h"
#include "platform/lines/windows/socket_channel.h"

namespace kvr7 {
namespace {

// One connection attempt; the socket, or INVALID_SOCKET with *err set (WSAETIMEDOUT when the
// time ran out).
SOCKET connectTo(const ADDRINFOW& address, std::int64_t deadlineMs, int* err) {
  const SOCKET s = WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol, nullptr,
                              0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    *err = WSAGetLastError();
    return INVALID_SOCKET;
  }
  // The code comes in as an argument, so WSAGetLastError() is read before closesocket can replace
  // it.
  const auto refuse = [&](int code) {
    *err = code;
    closesocket(s);
    return INVALID_SOCKET;
  };
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return refuse(WSAGetLastError());
  if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return refuse(WSAGetLastError());
    // Waits on the socket itself, bounded: the connection is made before any program time runs.
    for (;;) {
      const std::int64_t leftMs = deadlineMs - monotonicMs();
      if (leftMs <= 0) return refuse(WSAETIMEDOUT);
      // select overwrites both sets, so they are filled anew each round. Winsock reports a failed
      // connect in the except set, not as writable; without it a refusal would go unseen until the
      // deadline.
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      // With 2500 ms left this is 2 s and 500000 us.
      timeval left{static_cast<long>(leftMs / 1000), static_cast<long>(leftMs % 1000 * 1000)};
      const int ready = select(0, nullptr, &writable, &failed, &left);
      if (ready == SOCKET_ERROR) return refuse(WSAGetLastError());
      if (ready > 0) break;
    }
    // select only tells that the attempt is over; SO_ERROR holds how it ended, 0 for connected.
    int soError = 0;
    int length = sizeof soError;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0) {
      soError = WSAGetLastError();
    }
    if (soError != 0) return refuse(soError);
  }
  const BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return s;
}

}  // namespace

OpenedLine openTcpLine(const std::string& hostPort, int connectTimeoutMs) {
  HostPort target;
  if (!splitHostPort(hostPort, &target)) {
    return Failure{hostPort + ": not HOST:PORT (a port from 1 to 65535)"};
  }
  if (const int started = startWinsock(); started != 0) {
    return Failure{hostPort + ": " + windowsErrorText(static_cast<unsigned long>(started))};
  }
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  ADDRINFOW* addresses = nullptr;
  const int resolved = GetAddrInfoW(wideFromUtf8(target.host).c_str(),
                                    wideFromUtf8(target.port).c_str(), &hints, &addresses);
  if (resolved != 0) {
    return Failure{hostPort + ": " + windowsErrorText(static_cast<unsigned long>(resolved))};
  }
  // Counted from after the name lookup and shared by the addresses, so a slow first one leaves
  // less time for the next.
  const std::int64_t deadlineMs = monotonicMs() + connectTimeoutMs;
  // Stands only when the list is empty; otherwise the last attempt's error is reported.
  int err = WSAECONNREFUSED;
  SOCKET s = INVALID_SOCKET;
  for (const ADDRINFOW* a = addresses; a != nullptr && s == INVALID_SOCKET; a = a->ai_next) {
    s = connectTo(*a, deadlineMs, &err);
  }
  FreeAddrInfoW(addresses);
  if (s == INVALID_SOCKET) {
    return Failure{hostPort + ": " +
                   (err == WSAETIMEDOUT
                        ? "no connection within " + std::to_string(connectTimeoutMs) + " ms"
                        : windowsErrorText(static_cast<unsigned long>(err)))};
  }
  // The channel owns the socket from here, so the failure return below closes it too.
  auto channel = std::make_unique<SocketChannel>(s);
  if (const int failed = channel->setupError(); failed != 0) {
    return Failure{hostPort + ": " + windowsErrorText(static_cast<unsigned long>(failed))};
  }
  return tcpLineOn(std::move(channel), hostPort);
}

}  // namespace kvr7
