#include "platform/terminal/signals.h"

#include <signal.h>

#include <atomic>

namespace kvr7::signals {

namespace {

// Lock-free atomics are safe to touch from a signal handler.
std::atomic<std::uint64_t> caught{0};
std::atomic<int> ending{0};
std::atomic<bool> interrupted{false};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<bool> interruptIsEnding{false};
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<bool> stopRequested{false};
std::atomic<std::uint64_t> continued{0};
std::atomic<std::uint64_t> resized{0};

void record(int sig) {
  if (sig == SIGTSTP) {
    stopRequested.store(true);
  } else if (sig == SIGCONT) {
    continued.fetch_add(1);
  } else if (sig == SIGWINCH) {
    resized.fetch_add(1);
  } else if (sig == SIGINT && !interruptIsEnding.load()) {
    interrupted.store(true);
  } else {
    int none = 0;
    ending.compare_exchange_strong(none, sig);  // the first one counts
  }
  caught.fetch_add(1);
}

void onSignal(int sig) {
  record(sig);
}

void install(int sig, int flags) {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void catchEndingSignals(bool interruptEnds) {
  // Not restarted: a read of standard input at the prompt returns, so the program can end.
  install(SIGTERM, 0);
  install(SIGHUP, 0);
  if (interruptEnds) {
    interruptIsEnding.store(true);
    install(SIGINT, 0);
  }
}

void catchInterrupt() {
  // A handler, not SIG_IGN: a shell started from the program gets the default back at exec.
  install(SIGINT, SA_RESTART);
}

void catchStopRequests(bool on) {
  if (on) {
    install(SIGTSTP, SA_RESTART);
    return;
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

void catchContinue() {
  install(SIGCONT, SA_RESTART);
}

void catchResize() {
  install(SIGWINCH, SA_RESTART);
}

bool stopRequestPending() {
  return stopRequested.load();
}

bool takeStopRequest() {
  return stopRequested.exchange(false);
}

// The default action, not SIGSTOP: the shell reports the job as stopped from the terminal, and a
// program whose process group is orphaned is not stopped (no shell could continue it).
void stopNow() {
  struct sigaction standard {
  }, previous{};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGTSTP, &standard, &previous);
  sigset_t tstp, before;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, &before);
  raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &previous, nullptr);
  stopRequested.store(false);  // a second request that came with the first one is answered too
}

BackgroundTerminalWrites::BackgroundTerminalWrites() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, &previous_);
}

BackgroundTerminalWrites::~BackgroundTerminalWrites() {
  sigaction(SIGTTOU, &previous_, nullptr);
}

std::uint64_t continuedCount() {
  return continued.load();
}

std::uint64_t resizedCount() {
  return resized.load();
}

std::uint64_t caughtCount() {
  return caught.load();
}

int endingSignal() {
  return ending.load();
}

bool interruptPending() {
  return interrupted.load();
}

bool takeInterrupt() {
  return interrupted.exchange(false);
}

void dropInterrupt() {
  interrupted.store(false);
}

void recordForTest(int sig) {
  record(sig);
}

void resetForTest() {
  stopRequested.store(false);
  interrupted.store(false);
  ending.store(0);
}

}  // namespace kvr7::signals

namespace kvr7 {

void EndingKeyboard::endIfSignalled() {
  if (const int sig = signals::endingSignal(); sig != 0 && onEnding_) onEnding_(sig);
}

bool EndingKeyboard::keyWaiting() {
  endIfSignalled();
  return inner_.keyWaiting();
}

int EndingKeyboard::takeKey() {
  endIfSignalled();
  return inner_.takeKey();
}

}  // namespace kvr7
