// Arming the restore of engine/terminal_restore.h with the terminal's mode as POSIX keeps it.
#pragma once

#include <termios.h>

#include "engine/terminal_restore.h"

namespace kvr7 {

// From now on, an ending signal or exit() writes the capabilities that end the full-screen mode
// (when withScreen) and puts the terminal fd back to saved.
void armTerminalRestore(int fd, const termios& saved, bool withScreen);

}  // namespace kvr7
