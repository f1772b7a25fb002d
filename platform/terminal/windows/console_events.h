// The Windows console's control events as the signals of signals.h.
//
//   Ctrl-C, Ctrl-Break            -> the break request (SIGINT), once catchInterrupt() was called;
//                                    before, the system's default ends the program at once, as
//                                    SIGINT's default action does
//   closing the console           -> the ending signal SIGHUP (exit status 129)
//   logging off, shutting down    -> the ending signal SIGTERM (exit status 143)
//
// The numbers are those of the POSIX signals, so that the program ends with the same status on
// both systems.  The control handler runs on a thread of its own: it records what came (as a
// POSIX signal handler does) and wakes the waiter, whose sleep ends as interrupted.  After a
// close, logoff or shutdown event has been handled the system ends the process, so the handler
// returns only once the program's main thread has ended (its files and line put back) or the
// system's own limit (a few seconds) has passed.
#pragma once

#include <windows.h>

namespace kvr7::signals {

inline constexpr int kHangUp = 1;      // SIGHUP's number
inline constexpr int kInterrupt = 2;   // SIGINT's
inline constexpr int kTerminate = 15;  // SIGTERM's

// The signal a console control event stands for, or 0 for one that is none of them.
int signalOfConsoleEvent(DWORD event);

// The control handler SetConsoleCtrlHandler is given (catchEndingSignals, catchInterrupt).
BOOL WINAPI onConsoleEvent(DWORD event);

}  // namespace kvr7::signals
