// Giving the console back when the program ends in a way that runs none of its own code:
// exit(), or a crash (an exception nobody handles).
//
// An exit or a crash handler can reach no object, so this is the one piece of state kept outside
// the renderer: it is filled while the console is held and emptied when it is given back.  Input
// typed and not yet read is thrown away on the way out, so it never reaches the shell.  A process
// that is killed outright runs nothing of this: its screen buffer goes with its handles, and the
// console shows the user's buffer again by itself.
#pragma once

#include <windows.h>

namespace kvr7 {

// From now on, an exit or a crash puts input back to inputMode (the user's), and, when
// screenActive, makes original (the user's screen buffer) the active one again.
void armConsoleRestore(HANDLE input, DWORD inputMode, HANDLE original, bool screenActive);
// The program gives the console back itself from now on.
void disarmConsoleRestore();

// Ctrl-Break (and a Ctrl-C sent by another program) while the keyboard is held: recorded for
// interruptRequested() (engine/terminal_restore.h) and the waiter woken, instead of the system's
// default of ending the program at once.
void catchConsoleInterrupt(bool on);
// The control handler catchConsoleInterrupt() puts in (true: the event was Ctrl-C or Ctrl-Break).
BOOL WINAPI noteConsoleInterrupt(DWORD event);

}  // namespace kvr7
