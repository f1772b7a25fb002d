// The signals the programs act on, recorded by async-signal-safe handlers.
//
// These flags are the one piece of process-wide state: a signal handler can reach nothing else.
// The handlers only count and record; the link reads the flags between the 1 ms steps of its
// waits.  A caught signal also counts as progress of the PC, so a wait step that sleeps in
// ppoll ends as soon as the handler has run (ppoll is interrupted by it).
//
//  - SIGINT (kvr7c, once the programmer is on line): recorded as a break request, which a wait for
//    the programmer takes as ESC; outside such a wait it is dropped, so Ctrl-C at the prompt does
//    nothing.  Reads of standard input are restarted after it.
//  - SIGTERM, SIGHUP (both programs; kvr7 also SIGINT): recorded as the ending signal.  Waits
//    break off what runs and the program ends with 128 + its number once its files and line are
//    put back.  Reads of standard input are interrupted by it.
//  - SIGTSTP (while a program holds its terminal for keys): recorded as a stop request.  The
//    holder gives the terminal back as it found it, stops (stopNow), and takes the terminal again
//    when it is continued.  While nobody holds the terminal SIGTSTP stops the program at once.
//  - SIGCONT (both programs): counted, so that a program stopped by SIGSTOP, which it cannot
//    catch, takes its terminal mode again and redraws when it goes on.
//  - SIGWINCH (kvr7): counted, so that a resized screen is drawn again at once, also during a
//    wait for the programmer.
//  These three restart interrupted reads.
//
// On Windows the console's control events stand for the signals, under the same numbers
// (platform/terminal/windows/console_events.h): Ctrl-C and Ctrl-Break for SIGINT, closing the
// console for SIGHUP, logoff and shutdown for SIGTERM.  The console cannot stop a program nor
// tells of a new size by a signal: the stop, continue and resize calls do nothing there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/terminal/keyboard.h"

namespace kvr7::signals {

// Catches SIGTERM and SIGHUP from now on; with interruptEnds also SIGINT as one of them (kvr7,
// whose terminal makes Ctrl-C a key, so a SIGINT comes only from outside).
void catchEndingSignals(bool interruptEnds = false);
// Catches SIGINT from now on as a break request (restarting interrupted reads).
void catchInterrupt();

// Catches SIGTSTP as a stop request while on; off gives it its default action again.
void catchStopRequests(bool on);
// Counts SIGCONT from now on.
void catchContinue();
// Counts SIGWINCH from now on.
void catchResize();

// True while a SIGTSTP is waiting to be followed; takeStopRequest() takes it.
bool stopRequestPending();
bool takeStopRequest();
// Stops the program as SIGTSTP does by default; returns when it is continued.
void stopNow();
// While it lives, a program in the terminal's background may set the terminal's modes and write to
// it without being stopped for it (SIGTTOU ignored): a program that gives its terminal back for a
// stop may find that the shell has taken the terminal already.
class BackgroundTerminalWrites {
 public:
  BackgroundTerminalWrites();
  ~BackgroundTerminalWrites();
  BackgroundTerminalWrites(const BackgroundTerminalWrites&) = delete;
  BackgroundTerminalWrites& operator=(const BackgroundTerminalWrites&) = delete;

 private:
  struct Saved;  // the action it replaced, as the system keeps it
  std::unique_ptr<Saved> previous_;
};

// How many SIGCONT and SIGWINCH have arrived so far.
std::uint64_t continuedCount();
std::uint64_t resizedCount();

// How many of the caught signals have arrived so far.
std::uint64_t caughtCount();

// SIGTERM or SIGHUP when one has arrived, else 0.  It stays set: the program is ending.
int endingSignal();

// True while a SIGINT is waiting to be taken.
bool interruptPending();
// True once when a SIGINT has arrived since the last call (it is taken).
bool takeInterrupt();
// Drops a SIGINT that arrived while nothing was running (between commands, at the prompt).
void dropInterrupt();

// "SIGTERM", "SIGHUP" or "SIGINT" for the ending and break signals, else "signal N"; on Windows
// what the user did: "logoff or shutdown", "closing the console", "Ctrl-C or Ctrl-Break".
std::string nameOf(int sig);

// For tests: records sig as its handler would, and forgets everything recorded.
void recordForTest(int sig);
void resetForTest();

}  // namespace kvr7::signals

namespace kvr7 {

// A keyboard that ends the program when it is asked for a key after SIGTERM or SIGHUP: by then
// the link has broken off what ran (its waits read no keys once the signal is there) and the
// operation has returned through its failure path, so what is left is the program's own
// shutdown, which onEnding does (it does not return).  Everything else is the inner keyboard's.
class EndingKeyboard final : public Keyboard {
 public:
  EndingKeyboard(Keyboard& inner, std::function<void(int sig)> onEnding)
      : inner_(inner), onEnding_(std::move(onEnding)) {}
  bool keyWaiting() override;
  int takeKey() override;
  WaitHandle waitHandle() const override { return inner_.waitHandle(); }
  bool takeInTyped() override { return inner_.takeInTyped(); }
  bool canType() const override { return inner_.canType(); }
  std::uint64_t keyDueUs() const override { return inner_.keyDueUs(); }
  void discardTyped() override {
    endIfSignalled();
    inner_.discardTyped();
  }
  bool needsLook() const override { return inner_.needsLook(); }
  bool takeHeldEscape() override { return inner_.takeHeldEscape(); }
  std::uint64_t terminalRetaken() const override { return inner_.terminalRetaken(); }

 private:
  void endIfSignalled();
  Keyboard& inner_;
  std::function<void(int sig)> onEnding_;
};

}  // namespace kvr7
