// Raw bytes over TCP as the far end of a COM port (for example a simulator on a loopback port).
//
// The socket is non-blocking with TCP_NODELAY, so every byte the driver sends leaves at once.
// There are no modem lines: CTS counts as raised, and while RTS is dropped the line stops reading
// and the socket's window holds the far end back.  The peer closing the connection, or a reset,
// marks the line failed.
#pragma once

#include <memory>
#include <string>

#include "platform/lines/byte_channel.h"
#include "platform/lines/line.h"

namespace kvr7 {

// How long opening waits for the connection to be made.
inline constexpr int kTcpConnectTimeoutMs = 5000;

// Connects to "HOST:PORT" (an IPv6 address in brackets: "[::1]:5000"); the reason
// "HOST:PORT: <reason>" when it cannot.
OpenedLine openTcpLine(const std::string& hostPort, int connectTimeoutMs = kTcpConnectTimeoutMs);

// The line over a connected socket's channel (what openTcpLine gives once connected).
std::unique_ptr<Line> tcpLineOn(std::unique_ptr<ByteChannel> channel, const std::string& hostPort);

}  // namespace kvr7
