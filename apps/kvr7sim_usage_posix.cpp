/*
 * Returns the POSIX opening of kvr7sim's usage text, with a form each for pseudo-terminal and TCP
 * serving.
 */
#include "apps/kvr7sim_usage.h"

namespace kvr7 {

// Points to a string literal, valid for the whole run and never freed; it ends in a newline, so
// further option lines can follow directly.
const char* kvr7simServingUsage() {
  return "usage: kvr7sim --pty [--link PATH] [--sim OPTIONS] [--trace FILE] [--log FILE]\n"
         "       kvr7sim --tcp HOST:PORT [--sim OPTIONS] [--trace FILE] [--log FILE]\n"
         "Serves the simulated programmer until SIGTERM or SIGINT.\n"
         "  --pty            on a new pseudo-terminal; prints \"PTY <slave path>\"\n"
         "  --link PATH      also makes PATH a symbolic link to the slave\n"
         "  --tcp HOST:PORT  on a TCP port (port 0: any; IPv6 as [::1]:PORT), one connection\n"
         "                   at a time (another is closed at once); prints \"TCP <host>:<port>\"\n";
}

}  // namespace kvr7
