#include "link/exchange.h"

#include <cctype>
#include <cstring>

#include "link/hex_fields.h"
#include "link/no_answer.h"
#include "platform/pc/uart8250.h"
#include "platform/terminal/signals.h"

namespace kvr7 {

namespace {

constexpr int kEscapeKey = 27;
constexpr std::uint8_t kEscapeByte = 0x1B;
constexpr std::uint32_t kOtherKeyPauseMs = 20;

// A missing field reads as an empty text, so a short or garbled answer yields zero values
// rather than a read through a null pointer.
const char* orEmpty(const char* field) {
  return field != nullptr ? field : "";
}

bool transmitterFree(Link& link) {
  const auto lsr = static_cast<std::uint16_t>(link.port.baseAddress + uart::kLsr);
  return (link.pc.ports().in(lsr)&uart::kLsrThrEmpty) != 0;
}

}  // namespace

bool isStatusToken(const char* token) {
  const auto digit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  return token != nullptr && digit(token[0]) && digit(token[1]) && token[2] == '\0';
}

char* AnswerFields::next(const char* delims) {
  if (next_ == nullptr) return nullptr;
  char* p = next_;
  while (*p != '\0' && std::strchr(delims, *p) != nullptr) ++p;
  if (*p == '\0') {
    next_ = p;
    return nullptr;
  }
  char* const start = p;
  while (*p != '\0' && std::strchr(delims, *p) == nullptr) ++p;
  if (*p != '\0') {
    *p = '\0';
    ++p;
  }
  next_ = p;
  return start;
}

ProgrammerStatus answerStatus(char* answer) {
  AnswerFields fields(answer);
  return hexByte(orEmpty(fields.next(":\n")), 2);
}

bool takeStatus(char* answer, ProgrammerStatus* status) {
  AnswerFields fields(answer);
  const char* token = orEmpty(fields.next(":\n"));
  if (!isStatusToken(token)) return false;
  *status = hexByte(token, 2);
  return true;
}

ResultCode exchangeCommand(Link& link, const char* line, char* answer, std::uint16_t capacity,
                           ProgrammerStatus* statusOut, AnswerFields* fieldsOut) {
  if (sendText(link, line) == 0) return result::kSendFailed;
  if (receiveLine(link, answer, capacity) != 1) return result::kReceiveFailed;
  AnswerFields fields(answer);
  const char* token = orEmpty(fields.next(":\n"));
  if (!isStatusToken(token)) return receivedNoAnswer(link);
  const ProgrammerStatus status = hexByte(token, 2);
  if (statusOut != nullptr) *statusOut = status;
  if (fieldsOut != nullptr) *fieldsOut = fields;
  return result::kOk;
}

// The keyboard is looked at between the 1 ms steps of the wait (a watched wait ends as soon as a
// key is typed or a break signal comes), so ESC goes out at once; a silent programmer is waited
// for as long as the operation takes, one waiting limit at a time, up to the wait limit when one
// is set.  At the wait limit the operation is broken off as by ESC and ends as the receive
// failure it is.  A line that has failed for good, or a transmitter that stays busy for a whole
// waiting limit (an unplugged adapter), means no answer can come: the wait ends as a receive
// failure at once.
ResultCode awaitAnswer(Link& link, char* answer, EscRule rule) {
  const std::uint64_t limitUs = link.watch.waitLimitUs;
  const std::uint64_t deadlineUs = limitUs != 0 ? link.pc.clock().nowUs() + limitUs : 0;
  for (;;) {
    if (pollEscape(link) != 0) {
      const ResultCode aborted = abortExchange(link);
      return rule == EscRule::UserBreak ? result::kUserBreak : aborted;
    }
    if (deadlineUs != 0 && link.pc.clock().nowUs() >= deadlineUs) {
      (void)abortExchange(link);
      link.watch.limitReached = true;
      return result::kReceiveFailed;
    }
    WaitEnd got = WaitEnd::TimedOut;
    {
      const WatchedWait watched(waitContext(link), deadlineUs);
      got = receiveLineWatched(link, answer, kAnswerCapacity);
    }
    if (got == WaitEnd::Arrived) return result::kOk;
    if (lineHasFailed(link)) return result::kReceiveFailed;
    if (got == WaitEnd::BrokenOff) continue;
    if (!transmitterFree(link)) return result::kReceiveFailed;
  }
}

int pollKey(Link& link) {
  Keyboard& keyboard = link.pc.keyboard();
  if (!keyboard.keyWaiting()) return 0;
  const int key = keyboard.takeKey();
  return key < 0 ? 0 : key;
}

// Keys other than ESC typed during an operation are swallowed so they never reach the front end.
// A break signal (SIGINT in kvr7c, SIGTERM, SIGHUP) is taken as ESC before the keyboard is read:
// a program that is ending reads no more keys.  ESC breaks off also while the keyboard holds the
// other keys back (kvr7's screen too small to be shown).
int pollEscape(Link& link) {
  if (takeBreakSignal(link)) return 1;
  const int key = pollKey(link);
  if (key == 0) return link.pc.keyboard().takeHeldEscape() ? 1 : 0;
  if (key == kEscapeKey) return 1;
  for (std::uint32_t ms = 0; ms < kOtherKeyPauseMs; ++ms) link.pc.clock().waitMs(1);
  flushKeyboard(link);
  return 0;
}

void flushKeyboard(Link& link) {
  if (signals::endingSignal() != 0) return;  // the program is ending: no more keys are read
  Keyboard& keyboard = link.pc.keyboard();
  while (keyboard.keyWaiting()) keyboard.takeKey();
}

void sendEscape(Link& link) {
  sendByte(link, kEscapeByte);
}

ResultCode abortExchange(Link& link) {
  sendEscape(link);
  char answer[kAnswerCapacity];
  if (receiveLine(link, answer, kAnswerCapacity) != 1) return result::kReceiveFailed;
  ProgrammerStatus status = 0;
  if (!takeStatus(answer, &status)) return receivedNoAnswer(link);
  if (status == status::kUserBreak) return result::kUserBreak;
  return unexpectedStatus(status);
}

}  // namespace kvr7
