/*
 * Opens the pair with openpty and owns both descriptors until close, which the destructor also
 * runs.
 */
#include "tests/support/pseudo_terminal.h"

#include <pty.h>
#include <unistd.h>

namespace kvr7::support {

PseudoTerminal::PseudoTerminal() {
  char name[256] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) {
    path = name;
  } else {
    master = slave = -1;
  }
}

PseudoTerminal::~PseudoTerminal() {
  close();
}

void PseudoTerminal::close() {
  if (master >= 0) ::close(master);
  if (slave >= 0) ::close(slave);
  // Back at -1, a second close, such as the destructor's after the test's own, does nothing.
  master = slave = -1;
}

}  // namespace kvr7::support
