// Reading what a test's far end receives on a descriptor (a pseudo-terminal's master side, a
// socket, a pipe from a program), each wait bounded so that a silent peer ends the read.
// POSIX only (poll and read on a descriptor).
#pragma once

#include <cstddef>
#include <string>

namespace kvr7::support {

// Whether fd has bytes (or an end of file) to read within timeoutMs.
bool readable(int fd, int timeoutMs);

// Up to count bytes from fd, as long as each next part comes within timeoutMs; fewer when they
// stop coming or the far end closes.
std::string readFrom(int fd, std::size_t count, int timeoutMs = 1000);

// One line from fd without its LF; what came before a byte took longer than timeoutMs.
std::string readLineFrom(int fd, int timeoutMs);

}  // namespace kvr7::support
