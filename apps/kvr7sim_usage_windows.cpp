#include "apps/kvr7sim_usage.h"

namespace kvr7 {

// Windows has no pseudo-terminals: kvr7sim serves on TCP only (--pty is refused by name).
const char* kvr7simServingUsage() {
  return "usage: kvr7sim --tcp HOST:PORT [--sim OPTIONS] [--trace FILE] [--log FILE]\n"
         "Serves the simulated programmer until Ctrl-C or Ctrl-Break, or until its console is\n"
         "closed.\n"
         "  --tcp HOST:PORT  on a TCP port (port 0: any; IPv6 as [::1]:PORT), one connection\n"
         "                   at a time (another is closed at once); prints \"TCP <host>:<port>\"\n";
}

}  // namespace kvr7
