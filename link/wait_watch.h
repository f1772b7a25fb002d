// What ends a wait for the programmer before its time: the keyboard, signals, a long operation's
// wait limit and a line that has failed for good.
//
// Between the 1 ms steps of every wait the driver asks waitMustEnd().  A line that has failed
// for good ends every wait at once: no byte can come any more.  An ending signal (SIGTERM,
// SIGHUP) ends a watched wait at once, so the operation is broken off, and bounds every other
// wait to one second after it arrived, so the break-off and the closing commands still get
// their answers from a programmer that gives them.  A watched wait (a long operation, a transfer
// waiting for its next line) also ends when a key has been typed, a break request (SIGINT in
// kvr7c) is pending, the long operation's wait limit has passed or the terminal needs a look
// (a stop to follow, a resized screen), so that the caller looks at the keyboard or breaks off
// at once instead of after a full waiting limit.
//
// Keys are seen without a system call per step: while the PC's keyboard has a descriptor the
// clock sleeps on it and counts what is typed, and a watched wait only compares that count.  A
// keyboard without a descriptor (one that is not a terminal, a scripted one) is asked directly,
// at most every kKeyLookUs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/environment.h"
#include "platform/pc/pc.h"

namespace kvr7 {

struct WaitWatch {
  // kvr7c: a SIGINT during a wait for the programmer acts as ESC.
  bool interruptIsEscape = false;
  // The longest a long operation waits for its answer, 0 for no limit.
  std::uint64_t waitLimitUs = 0;
  // Set when a long operation was broken off at the wait limit (the front end names the limit).
  bool limitReached = false;

  // The waits' own bookkeeping.
  int watchedDepth = 0;
  std::uint64_t limitDeadlineUs = 0;  // of the watched wait, 0 for none
  std::uint64_t typedSeen = 0;
  std::uint64_t lastKeyLookUs = 0;
  // Whether the clock watches the keyboard's descriptor (typed keys are then counted), as last
  // asked at keyboardAskedUs: asking costs a system call, so it is asked again only after
  // kKeyboardAskUs.
  bool keysCounted = false;
  std::uint64_t heldKeyLookedAtUs = 0;  // the due time of a held key already looked at
  bool keyboardAsked = false;
  std::uint64_t keyboardAskedUs = 0;
  std::uint64_t endingNoticedUs = 0;
  bool endingNoticed = false;
};

inline constexpr std::uint64_t kKeyLookUs = 10000;
inline constexpr std::uint64_t kKeyboardAskUs = 100000;
// How long the programmer is given to answer once an ending signal has arrived.
inline constexpr std::uint64_t kEndingAnswerUs = 1'000'000;
// Without a keyboard a long operation waits at most this long unless KVR7_WAIT_LIMIT says.
inline constexpr std::uint64_t kDefaultWaitLimitS = 1800;

// What a wait looks at: the PC, the watch's bookkeeping and the COM port (1 or 2) whose line it
// waits on.  The driver makes one from its link (waitContext in link/serial_port.h).
struct WaitContext {
  Pc& pc;
  WaitWatch& watch;
  int port;
};

// Marks the waits within its scope as watched (they only receive: nothing is sent in them).
// deadlineUs (clock time, 0 none) is the wait limit of the long operation the wait belongs to.
class WatchedWait {
 public:
  explicit WatchedWait(WaitContext wait, std::uint64_t deadlineUs = 0);
  ~WatchedWait();
  WatchedWait(const WatchedWait&) = delete;
  WatchedWait& operator=(const WatchedWait&) = delete;

 private:
  WaitContext wait_;
  std::uint64_t outerDeadlineUs_;
};

// Asked between the steps of a wait.  keysMayEnd: the wait is at a point where it may be left
// for the keyboard (a line wait before the line has begun).
bool waitMustEnd(WaitContext wait, bool keysMayEnd);

// True once the line of the port has failed.
bool lineHasFailed(Pc& pc, int port);
// A line of the port that has failed (the device went away, the peer closed) is opened again by
// its path or address, once, with no wait but the opening's own.  True when the line works.
bool reopenFailedLine(Pc& pc, int port);

// True when a break is asked for without a key: a SIGINT taken as ESC (taken by this call), or an
// ending signal (which stays).
bool takeBreakSignal(const WaitWatch& watch);

// The wait limit from KVR7_WAIT_LIMIT (seconds, 0 no limit); unset: none when a keyboard can be
// read, kDefaultWaitLimitS otherwise.  A value that is not a number of seconds gives the default
// and a problem to report.
std::uint64_t waitLimitSeconds(const Environment& env, bool keyboardPresent,
                               std::optional<std::string>* problem);

// The text that names the limit after a long operation was broken off at it.
std::string waitLimitNotice(const char* program, std::uint64_t limitUs);

}  // namespace kvr7
