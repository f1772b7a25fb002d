#include "platform/terminal/signals.h"

#include <signal.h>

#include "platform/terminal/signal_record.h"

namespace kvr7::signals {

namespace {

void record(int sig) {
  if (sig == SIGTSTP) {
    recordArrival(Arrival::StopRequest, sig);
  } else if (sig == SIGCONT) {
    recordArrival(Arrival::Continued, sig);
  } else if (sig == SIGWINCH) {
    recordArrival(Arrival::Resized, sig);
  } else if (sig == SIGINT) {
    recordArrival(Arrival::Interrupt, sig);
  } else {
    recordArrival(Arrival::Ending, sig);
  }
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
    setInterruptsEnd();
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
  takeStopRequest();  // a second request that came with the first one is answered too
}

struct BackgroundTerminalWrites::Saved {
  struct sigaction action {};
};

BackgroundTerminalWrites::BackgroundTerminalWrites() : previous_(std::make_unique<Saved>()) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, &previous_->action);
}

BackgroundTerminalWrites::~BackgroundTerminalWrites() {
  sigaction(SIGTTOU, &previous_->action, nullptr);
}

std::string nameOf(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    default:
      return "signal " + std::to_string(sig);
  }
}

void recordForTest(int sig) {
  record(sig);
}

}  // namespace kvr7::signals
