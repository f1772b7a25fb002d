// A serial port of a network serial server as the far end of a COM port (Telnet with the COM port
// control option, RFC 2217).
//
// The line runs over a TCP connection.  Opening offers the COM port control option and binary
// transmission and suppress-go-ahead both ways, waits for the server to take COM port control,
// and then sets 8 data bits, no parity, 1 stop bit and no flow control on the server's port (the
// PC does the RTS/CTS handshake itself through the UART model) and asks to be told when CTS
// changes.  From then on the speed, DTR and RTS follow the UART and CTS is the one the server last
// reported (raised until it reports).  A data byte 0xFF is sent and received doubled, as Telnet
// requires; Telnet commands and subnegotiations are taken out of the received bytes.  The server's
// port stops the far end while RTS is dropped, so the line keeps reading meanwhile.
//
// Options follow the address after "?" (several joined by "&"):
//   cts=ignore  for a cable without handshake lines (3-wire) behind the server, or a server port
//               that has no modem lines at all (a pseudo-terminal): CTS counts as always raised,
//               the server is asked for no modem-state reports and any it sends are ignored.
//               As a dropped RTS then stops nobody, the line holds received bytes back while it
//               is dropped and the socket's window holds the server (as on a raw TCP line).
#pragma once

#include <memory>
#include <string>

#include "platform/lines/line.h"

namespace kvr7 {

// How long opening waits for the connection, and then for the server to take COM port control.
inline constexpr int kRfc2217OpenTimeoutMs = 5000;

// Connects to "HOST:PORT" or "HOST:PORT?OPTIONS" (an IPv6 address in brackets) and negotiates COM
// port control; the reason "HOST:PORT: <reason>" when it cannot, or
// "<address>: unknown option ..." for an option it does not know.
OpenedLine openRfc2217Line(const std::string& address, int timeoutMs = kRfc2217OpenTimeoutMs);

}  // namespace kvr7
