// One command line out, one answer line back: short commands with a time-out, long operations
// without one (polling the keyboard for ESC), and the ESC abort.
#pragma once

#include <cstdint>

#include "link/result_code.h"
#include "link/serial_port.h"

namespace kvr7 {

inline constexpr std::uint16_t kAnswerCapacity = 20;
inline constexpr std::uint16_t kStatusAnswerCapacity = 50;

// How a long operation ends when the user presses ESC.
enum class EscRule {
  AbortResult,  // the result of abortExchange (WT, RD, PG, CP, BL, ER, CL; BM in kvr7c)
  UserBreak,    // 0x34 whatever the abort returned (BR, BF, BI, BM in kvr7)
};

// Splits an answer line the way strtok does: runs of delimiters count as one.
class AnswerFields {
 public:
  explicit AnswerFields(char* answer) : next_(answer) {}
  // The next field up to one of delims, or nullptr when none is left.  delims "" = rest of line.
  char* next(const char* delims);

 private:
  char* next_;
};

// The status of an answer line: hexByte of its first token (delimiters ":" and LF).
ProgrammerStatus answerStatus(char* answer);
// The status of an answer line into *status when its first token is exactly two hexadecimal
// digits; false for a line that is no answer (noise, a garbled or empty line), which the
// exchanges report as the receive failure it is rather than as a status.
bool takeStatus(char* answer, ProgrammerStatus* status);
// True when the token is exactly two hexadecimal digits.
bool isStatusToken(const char* token);

// A short command: sends the line, reads the answer (capacity 20, or 50 for the status queries)
// and takes its status.  0x1000 not sent, 0x2000 no answer; otherwise 0 with *statusOut set and
// *fieldsOut positioned after the status, so the command reads its own fields and maps its own
// statuses (an unlisted non-zero status becomes unexpectedStatus(status)).
ResultCode exchangeCommand(Link& link, const char* line, char* answer, std::uint16_t capacity,
                           ProgrammerStatus* statusOut, AnswerFields* fieldsOut);

// Waits without limit for the answer of a long operation whose line was sent.  0 when an answer
// line has arrived in answer (capacity 20), else the ESC outcome by rule.
ResultCode awaitAnswer(Link& link, char* answer, EscRule rule);

int pollKey(Link& link);     // the waiting key code, or 0; never waits
int pollEscape(Link& link);  // 1 when the waiting key was ESC; other keys: 20 ms, then flushed
void flushKeyboard(Link& link);
void sendEscape(Link& link);
// 0x34 confirmed, 0x3000 | status otherwise, 0x2000 no answer.
ResultCode abortExchange(Link& link);

}  // namespace kvr7
