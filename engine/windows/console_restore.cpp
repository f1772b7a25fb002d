/*
 * Keeps one process-wide record of the console's state, which an exit handler or a crash filter
 * puts back. Arming fills the record; disarming only lowers its flag, so the installed hooks stay
 * and find nothing to do. The same record carries interrupts from the control handler to
 * interruptRequested().
 */
#include "engine/windows/console_restore.h"

#include <atomic>
#include <cstdlib>

#include "engine/terminal_restore.h"
#include "platform/clock/windows/wake_event.h"

namespace kvr7 {
namespace {

struct ConsoleRestore {
  HANDLE input = INVALID_HANDLE_VALUE;
  DWORD inputMode = 0;
  HANDLE original = INVALID_HANDLE_VALUE;
  bool screenActive = false;
  std::atomic<bool> armed{false};
  std::atomic<bool> interrupted{false};
  bool hooksInstalled = false;
  bool interruptCaught = false;
  LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
};
ConsoleRestore gRestore;

void restoreConsoleNow() {
  // The exchange lets one caller through per arming, so a second restore does nothing.
  if (!gRestore.armed.exchange(false)) return;
  if (gRestore.screenActive) SetConsoleActiveScreenBuffer(gRestore.original);
  FlushConsoleInputBuffer(gRestore.input);
  SetConsoleMode(gRestore.input, gRestore.inputMode);
}

void restoreAtExit() {
  restoreConsoleNow();
}

LONG WINAPI restoreOnCrash(EXCEPTION_POINTERS* exception) {
  restoreConsoleNow();
  return gRestore.previousFilter != nullptr ? gRestore.previousFilter(exception)
                                            : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void armConsoleRestore(HANDLE input, DWORD inputMode, HANDLE original, bool screenActive) {
  // Lowered while the fields change, so a crash midway skips the restore instead of using a
  // half-filled record.
  gRestore.armed = false;
  gRestore.input = input;
  gRestore.inputMode = inputMode;
  gRestore.original = original;
  gRestore.screenActive = screenActive;
  gRestore.armed = true;
  // Once only: a second SetUnhandledExceptionFilter would return restoreOnCrash as previousFilter,
  // which would then call itself endlessly.
  if (!gRestore.hooksInstalled) {
    gRestore.hooksInstalled = true;
    std::atexit(restoreAtExit);
    gRestore.previousFilter = SetUnhandledExceptionFilter(restoreOnCrash);
  }
}

void disarmConsoleRestore() {
  gRestore.armed = false;
}

// Windows calls this on a separate thread, hence the atomic flag.
BOOL WINAPI noteConsoleInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  gRestore.interrupted = true;
  wakeWaiters();
  return TRUE;
}

void catchConsoleInterrupt(bool on) {
  if (on == gRestore.interruptCaught) return;
  gRestore.interruptCaught = on;
  SetConsoleCtrlHandler(noteConsoleInterrupt, on ? TRUE : FALSE);
}

// engine/terminal_restore.h on Windows: the console needs no signal actions of its own saved.
void saveSignalActions() {}

void disarmTerminalRestore() {
  disarmConsoleRestore();
}

// Stays true until clearInterruptRequest(), however often it is asked.
bool interruptRequested() {
  return gRestore.interrupted;
}

void clearInterruptRequest() {
  gRestore.interrupted = false;
}

}  // namespace kvr7
