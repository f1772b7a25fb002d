// The signals of signals.h on Windows: the console's control events (console_events.h).
//
// Stopping and going on (SIGTSTP, SIGCONT) and a resized terminal (SIGWINCH) have no
// counterpart in the console's control events: the console cannot stop a program, and its size is
// asked for where it is needed.  Their calls do nothing here, no stop is ever requested, and the
// counts stay 0.
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/clock/windows/wake_event.h"
#include "platform/terminal/signal_record.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/windows/console_events.h"

namespace kvr7::signals {

namespace {

std::atomic<bool> handlerInstalled{false};
std::atomic<bool> endingCaught{false};
std::atomic<bool> interruptCaught{false};
// The thread that called catchEndingSignals last (the program's main thread), whose end the
// handler of a close, logoff or shutdown event waits for.
std::atomic<HANDLE> mainThread{nullptr};

// Longer than the system lets a handler take (5 s after a close, up to 20 s at a shutdown), so
// that the system's limit is the one that counts; the bound keeps a program whose main thread
// hangs from waiting for ever where no such limit is kept.
constexpr DWORD kMainThreadEndWaitMs = 30'000;

void installHandler() {
  if (!handlerInstalled.exchange(true)) SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void waitForMainThread() {
  const HANDLE thread = mainThread.load();
  if (thread != nullptr && GetThreadId(thread) != GetCurrentThreadId()) {
    WaitForSingleObject(thread, kMainThreadEndWaitMs);
  }
}

}  // namespace

int signalOfConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return kInterrupt;
    case CTRL_CLOSE_EVENT:
      return kHangUp;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return kTerminate;
    default:
      return 0;
  }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  const int sig = signalOfConsoleEvent(event);
  if (sig == kInterrupt) {
    if (!interruptCaught.load()) return FALSE;
    recordArrival(Arrival::Interrupt, sig);
    wakeWaiters();
    return TRUE;
  }
  if (sig == 0 || !endingCaught.load()) return FALSE;
  recordArrival(Arrival::Ending, sig);
  wakeWaiters();
  waitForMainThread();
  return TRUE;
}

void catchEndingSignals(bool interruptEnds) {
  HANDLE self = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                      SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0)) {
    if (const HANDLE before = mainThread.exchange(self)) CloseHandle(before);
  }
  endingCaught.store(true);
  if (interruptEnds) {
    setInterruptsEnd();
    interruptCaught.store(true);
  }
  installHandler();
}

void catchInterrupt() {
  interruptCaught.store(true);
  installHandler();
}

void catchStopRequests(bool) {}

void catchContinue() {}

void catchResize() {}

void stopNow() {}

struct BackgroundTerminalWrites::Saved {};

BackgroundTerminalWrites::BackgroundTerminalWrites() = default;

BackgroundTerminalWrites::~BackgroundTerminalWrites() = default;

// The names say what the user did, where POSIX names its signals.
std::string nameOf(int sig) {
  switch (sig) {
    case kHangUp:
      return "closing the console";
    case kTerminate:
      return "logoff or shutdown";
    case kInterrupt:
      return "Ctrl-C or Ctrl-Break";
    default:
      return "signal " + std::to_string(sig);
  }
}

void recordForTest(int sig) {
  recordArrival(sig == kInterrupt ? Arrival::Interrupt : Arrival::Ending, sig);
}

}  // namespace kvr7::signals
