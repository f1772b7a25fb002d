// A pseudo-terminal pair for a test: the slave side stands for a serial device or a user's
// terminal, the master side is the far end the test reads and writes.
// POSIX only (openpty).
#pragma once

#include <string>

namespace kvr7::support {

struct PseudoTerminal {
  // Opens a pair; isOpen() says whether that worked (the test asserts it where it matters).
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool isOpen() const { return master >= 0 && slave >= 0; }
  // Closes both sides, as a device that is pulled out.
  void close();

  int master = -1;
  int slave = -1;
  std::string path;  // the slave's device, e.g. /dev/pts/3
};

}  // namespace kvr7::support
