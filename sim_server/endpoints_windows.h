// Where kvr7sim serves on Windows: a listening TCP socket of Winsock and the client turned away,
// and the event that the console's control events set.  A socket or handle that cannot be had is
// INVALID_SOCKET or nullptr, after saying why on standard error.
#pragma once

#include <winsock2.h>  // with windows.h

#include <optional>
#include <string>

namespace kvr7::sim {

// Starts Winsock for the process; false after saying why.
bool startWinsock();

// A non-blocking socket listening on hostPort ("HOST:PORT", "[ADDRESS]:PORT"; port 0: any free
// one), its FD_ACCEPT setting acceptEvent (manual reset), and the address it is bound to as shown
// ("127.0.0.1:5000").
SOCKET openListener(const std::string& hostPort, HANDLE acceptEvent, std::string& shown);

// Accepts the next client of listener and closes it at once; the client's address, or nothing
// when none could be accepted.
std::optional<std::string> turnAwayConnection(SOCKET listener);

// A manual-reset event, set when Ctrl-C, Ctrl-Break or the console's closing (or the system's
// shutdown) comes, from a console control handler installed here; the handler also ends the
// waiter's sleep.  The event and the handler live with the process, as signal dispositions do.
HANDLE consoleEndingEvent();

}  // namespace kvr7::sim
