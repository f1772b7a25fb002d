// What the signal handlers record, the same on every system: the POSIX signal handlers and the
// Windows console's control handler each say what came, and the rest of signals.h reads it.
// Only lock-free atomics are touched, so recording is safe in a signal handler and from the
// control handler's thread.
#pragma once

namespace kvr7::signals {

enum class Arrival {
  Interrupt,    // a break request (SIGINT, Ctrl-C), unless interrupts end the program
  Ending,       // the program is to end (SIGTERM, SIGHUP, a closed console)
  StopRequest,  // SIGTSTP while the terminal is held
  Continued,    // SIGCONT
  Resized,      // SIGWINCH
};

// Records that sig came as arrival.  An interrupt counts as ending once setInterruptsEnd() was
// called; the first ending signal is the one kept.
void recordArrival(Arrival arrival, int sig);

// Interrupts end the program from now on (kvr7, whose Ctrl-C is a key).
void setInterruptsEnd();

}  // namespace kvr7::signals
