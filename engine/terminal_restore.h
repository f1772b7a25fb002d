// Giving the terminal back when the program ends in a way that runs none of its own code: a
// signal that ends it, a fatal signal, or exit().
//
// A signal handler can reach no object, so this is the one piece of state kept outside the
// renderer: it is filled while the terminal is held and emptied when it is given back.  Input
// typed and not yet read is thrown away on the way out, so it never reaches the shell.
//
// SIGINT is not among the ending signals: while the terminal is held it only sets a flag
// (interruptRequested()), and the program ends as the user would end it.
#pragma once

namespace kvr7 {

// The program's own signal actions, taken before the terminal library puts in its own.
void saveSignalActions();
// The program gives the terminal back itself from now on; the program's signal actions return.
void disarmTerminalRestore();
// True once a SIGINT has come while the terminal was held (and until clearInterruptRequest()).
bool interruptRequested();
void clearInterruptRequest();

}  // namespace kvr7
