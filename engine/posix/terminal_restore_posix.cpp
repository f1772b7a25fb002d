/*
 * Keeps one process-wide record of how to give the terminal back, and uses it when an ending
 * signal or exit() comes before an orderly close. saveSignalActions must run before
 * armTerminalRestore, which decides from the saved actions which signals to hook. Disarming puts
 * the hooked signals' actions back. SIGINT is only noted, for interruptRequested to report.
 */
#include "engine/posix/terminal_restore_posix.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>

#undef lines
#undef columns

namespace kvr7 {
namespace {

struct TerminalRestore {
  int fd = -1;
  termios saved{};
  std::array<char, 512> sequence{};
  std::size_t length = 0;
  volatile std::sig_atomic_t armed = 0;
  volatile std::sig_atomic_t interrupted = 0;
  bool atExitRegistered = false;
  std::array<struct sigaction, 9> previous{};  // the program's own actions, put back on disarm
  std::array<bool, 9> hooked{};
};
TerminalRestore gRestore;

constexpr std::array<int, 9> kRestoreSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                                SIGABRT, SIGBUS, SIGFPE, SIGILL};

std::size_t signalIndex(int signalNumber) {
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    if (kRestoreSignals[i] == signalNumber) return i;
  }
  return 0;
}

// Clears armed first, so the restore runs once even when exit() follows it. A failed write ends
// the loop, but the mode is still put back.
void restoreTerminalNow() {
  if (gRestore.armed == 0) return;
  gRestore.armed = 0;
  std::size_t done = 0;
  while (done < gRestore.length) {
    const ssize_t n = ::write(gRestore.fd, gRestore.sequence.data() + done, gRestore.length - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  tcflush(gRestore.fd, TCIFLUSH);
  tcsetattr(gRestore.fd, TCSANOW, &gRestore.saved);
}

// Gives the terminal back, then lets the signal do what it did before the terminal was taken.
void restoreOnSignal(int signalNumber) {
  restoreTerminalNow();
  const std::size_t i = signalIndex(signalNumber);
  sigaction(signalNumber, &gRestore.previous[i], nullptr);
  gRestore.hooked[i] = false;
  // The signal is blocked while its own handler runs, so this raise is delivered on return, to the
  // action just put back.
  std::raise(signalNumber);
}

void noteInterrupt(int) {
  gRestore.interrupted = 1;
}

void restoreAtExit() {
  restoreTerminalNow();
}

void appendCapability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
  const std::size_t n = std::strlen(value);
  // A capability goes in whole or not at all: with 500 bytes held, one of 20 would make 520, over
  // 512, and is left out.
  if (gRestore.length + n > gRestore.sequence.size()) return;
  std::memcpy(gRestore.sequence.data() + gRestore.length, value, n);
  gRestore.length += n;
}

}  // namespace

void saveSignalActions() {
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    // A hooked signal's current action is the handler set here; saving it would lose the program's
    // own.
    if (gRestore.hooked[i]) continue;
    sigaction(kRestoreSignals[i], nullptr, &gRestore.previous[i]);
  }
}

void armTerminalRestore(int fd, const termios& saved, bool withScreen) {
  // Disarmed while the record is rewritten: a signal arriving midway skips the restore rather than
  // use a half-built sequence.
  gRestore.armed = 0;
  gRestore.fd = fd;
  gRestore.saved = saved;
  gRestore.length = 0;
  if (withScreen) {
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) appendCapability(cap);
  }
  gRestore.armed = 1;
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    if (gRestore.hooked[i]) continue;
    if (gRestore.previous[i].sa_handler == SIG_IGN) continue;  // an ignored signal stays so
    // A signal the program catches itself is the program's to end with: it closes the screen.
    if (gRestore.previous[i].sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = kRestoreSignals[i] == SIGINT ? noteInterrupt : restoreOnSignal;
    sigemptyset(&action.sa_mask);
    gRestore.hooked[i] = true;
    sigaction(kRestoreSignals[i], &action, nullptr);
  }
  // Registered once and never removed: after a disarm it finds armed at 0 and does nothing.
  if (!gRestore.atExitRegistered) {
    gRestore.atExitRegistered = true;
    std::atexit(restoreAtExit);
  }
}

void disarmTerminalRestore() {
  gRestore.armed = 0;
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    if (!gRestore.hooked[i]) continue;
    sigaction(kRestoreSignals[i], &gRestore.previous[i], nullptr);
    gRestore.hooked[i] = false;
  }
}

bool interruptRequested() {
  return gRestore.interrupted != 0;
}

void clearInterruptRequest() {
  gRestore.interrupted = 0;
}

}  // namespace kvr7
