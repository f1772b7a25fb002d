// kvr7sim as a whole once its arguments are read: the simulator's options (--sim, else
// $KVR7_SIM), its records (--trace, else $KVR7_TRACE, and --log), opened before anything is
// served so that a bad path ends the program at once, and the programmer served on the
// pseudo-terminal or TCP port the arguments name until it is told to end (serve_loop.h).
#pragma once

#include "sim_server/server_arguments.h"

namespace kvr7::sim {

// The exit status: 0 after the request to end, 1 when a record or the endpoint cannot be opened, 2
// for options the simulator does not take.
int runSimServer(const ServerArguments& args);

}  // namespace kvr7::sim
