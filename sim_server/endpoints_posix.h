// Where kvr7sim serves on POSIX: a new pseudo-terminal or a listening TCP socket, and the
// descriptor that takes SIGTERM and SIGINT.  Each returns a descriptor, -1 (after saying why on
// standard error) when it cannot be had.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvr7::sim {

// A new pseudo-terminal's master, its slave set raw at baud and held open by slaveFd (so that
// the pair lives on between clients and nothing is echoed before a client has set the line up),
// the slave's path in path; link, when not empty, made a symbolic link to the slave.
int openPty(const std::string& link, std::uint32_t baud, int& slaveFd, std::string& path);

// The speed the PC side set on the slave; 0 when it cannot be read (no speed check then).
std::uint32_t slaveBaud(int slaveFd);

// A socket listening on hostPort ("HOST:PORT", "[ADDRESS]:PORT"; port 0: any free one), and the
// address it is bound to as shown ("127.0.0.1:5000").
int openListener(const std::string& hostPort, std::string& shown);

// Accepts the next client of listener and closes it at once; the client's address, or nothing
// when none could be accepted.
std::optional<std::string> turnAwayConnection(int listener);

// Blocks SIGTERM and SIGINT and returns a descriptor that is readable when one came.
int signalDescriptor();

}  // namespace kvr7::sim
