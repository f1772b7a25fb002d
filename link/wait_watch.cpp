#include "link/wait_watch.h"

#include <cstdlib>

#include "platform/terminal/signals.h"

namespace kvr7 {

namespace {

std::uint64_t now(const WaitContext& wait) {
  return wait.pc.clock().nowUs();
}

// A key typed since the wait last looked: input the clock took in while it slept on the
// keyboard, or, for a keyboard it does not watch, a key waiting when last asked.
bool keyTyped(const WaitContext& wait) {
  WaitWatch& watch = wait.watch;
  Pc& pc = wait.pc;
  if (pc.typedInputs() != watch.typedSeen) {
    watch.typedSeen = pc.typedInputs();
    return true;
  }
  if (watch.keysCounted) {
    // A key the keyboard holds back for a moment (a lone ESC) comes out at its due time without
    // anything more being typed: looked at once then.
    const std::uint64_t due = pc.keyboard().keyDueUs();
    if (due == Keyboard::kNoKeyDue || due == watch.heldKeyLookedAtUs || now(wait) < due) {
      return false;
    }
    watch.heldKeyLookedAtUs = due;
    return true;
  }
  const std::uint64_t t = now(wait);
  if (t - watch.lastKeyLookUs < kKeyLookUs && t >= watch.lastKeyLookUs) return false;
  watch.lastKeyLookUs = t;
  return pc.keyboard().keyWaiting();
}

// Asks whether the clock watches the keyboard's descriptor, at most every kKeyboardAskUs.
void askKeyboard(const WaitContext& wait) {
  WaitWatch& watch = wait.watch;
  const std::uint64_t t = now(wait);
  if (watch.keyboardAsked && t >= watch.keyboardAskedUs &&
      t - watch.keyboardAskedUs < kKeyboardAskUs)
    return;
  watch.keyboardAsked = true;
  watch.keyboardAskedUs = t;
  watch.keysCounted = wait.pc.keyboardFd() >= 0;
}

// The ending signal bounds an unwatched wait to kEndingAnswerUs after it was first noticed.
bool endingAnswerTimeOver(const WaitContext& wait) {
  WaitWatch& watch = wait.watch;
  if (!watch.endingNoticed) {
    watch.endingNoticed = true;
    watch.endingNoticedUs = now(wait);
  }
  return now(wait) - watch.endingNoticedUs >= kEndingAnswerUs;
}

}  // namespace

WatchedWait::WatchedWait(WaitContext wait, std::uint64_t deadlineUs)
    : wait_(wait), outerDeadlineUs_(wait.watch.limitDeadlineUs) {
  WaitWatch& watch = wait.watch;
  if (watch.watchedDepth++ == 0) {
    watch.typedSeen = wait.pc.typedInputs();
    askKeyboard(wait);
    wait.pc.setReceiveOnly(true);  // a watched wait only receives
  }
  if (deadlineUs != 0) watch.limitDeadlineUs = deadlineUs;
}

WatchedWait::~WatchedWait() {
  if (--wait_.watch.watchedDepth == 0) wait_.pc.setReceiveOnly(false);
  wait_.watch.limitDeadlineUs = outerDeadlineUs_;
}

bool lineHasFailed(Pc& pc, int port) {
  const Line* line = pc.uart(port).line();
  return line != nullptr && line->failed();
}

bool reopenFailedLine(Pc& pc, int port) {
  Line* line = pc.uart(port).line();
  if (line == nullptr || !line->failed()) return true;
  return line->reopenable() && line->reopen();
}

bool waitMustEnd(WaitContext wait, bool keysMayEnd) {
  if (lineHasFailed(wait.pc, wait.port)) return true;
  WaitWatch& watch = wait.watch;
  const bool watched = watch.watchedDepth > 0;
  if (signals::endingSignal() != 0) {
    if (watched) {
      endingAnswerTimeOver(wait);  // the break-off's answer is given its time from now
      return true;
    }
    return endingAnswerTimeOver(wait);
  }
  if (!watched || !keysMayEnd) return false;
  // A SIGINT taken as ESC is taken by the caller's look at the keyboard.
  if (watch.interruptIsEscape && signals::interruptPending()) return true;
  if (watch.limitDeadlineUs != 0 && now(wait) >= watch.limitDeadlineUs) return true;
  // A stop to follow, a terminal to take again, a resized screen: done by the look at the keys.
  if (wait.pc.keyboard().needsLook()) return true;
  return keyTyped(wait);
}

bool takeBreakSignal(const WaitWatch& watch) {
  if (signals::endingSignal() != 0) return true;
  return watch.interruptIsEscape && signals::takeInterrupt();
}

std::uint64_t waitLimitSeconds(const Environment& env, bool keyboardPresent,
                               std::optional<std::string>* problem) {
  const std::uint64_t fallback = keyboardPresent ? 0 : kDefaultWaitLimitS;
  const auto value = env.get("KVR7_WAIT_LIMIT");
  if (!value || value->empty()) return fallback;
  char* end = nullptr;
  const unsigned long long seconds = std::strtoull(value->c_str(), &end, 10);
  const bool digitsOnly = value->find_first_not_of("0123456789") == std::string::npos;
  if (!digitsOnly || end == nullptr || *end != '\0' || seconds > 1'000'000'000ull) {
    if (problem != nullptr) {
      *problem = "KVR7_WAIT_LIMIT=" + *value + ": not a number of seconds; using " +
                 (fallback == 0 ? std::string("no limit") : std::to_string(fallback) + " s");
    }
    return fallback;
  }
  return seconds;
}

std::string waitLimitNotice(const char* program, std::uint64_t limitUs) {
  return std::string(program) + ": no answer from the programmer within KVR7_WAIT_LIMIT=" +
         std::to_string(limitUs / 1'000'000u) + " s; the operation was broken off";
}

}  // namespace kvr7
