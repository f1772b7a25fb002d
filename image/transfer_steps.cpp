#include "image/transfer_steps.h"

#include <cctype>
#include <cstring>
#include <string>

#include "link/hex_fields.h"
#include "link/no_answer.h"
#include "platform/base/hex_digits.h"

namespace kvr7 {

ResultCode sendCommandLine(Link& link, const std::string& line) {
  return sendText(link, line.c_str()) == 1 ? result::kOk : result::kSendFailed;
}

ResultCode readStatusLine(Link& link, ProgrammerStatus* status) {
  char answer[kAnswerCapacity];
  if (receiveLine(link, answer, kAnswerCapacity) != 1) return result::kReceiveFailed;
  if (!takeStatus(answer, status)) return receivedNoAnswer(link);
  return result::kOk;
}

ResultCode readAcceptance(Link& link) {
  ProgrammerStatus status = 0;
  if (const ResultCode r = readStatusLine(link, &status); r != result::kOk) return r;
  if (status == status::kReadyToReceive) return result::kOk;
  return link.profile.refusalKeepsStatus ? unexpectedStatus(status) : result::kUnexpectedStatus;
}

ResultCode checkAfterRecordLine(Link& link, bool lastLine) {
  if (pollEscape(link) == 1) return abortExchange(link);
  if (lastLine || pendingBytes(link) == 0) return result::kOk;
  ProgrammerStatus status = 0;
  if (const ResultCode r = readStatusLine(link, &status); r != result::kOk) return r;
  if (status == status::kChecksumError || status == status::kOutsideBuffer) return status;
  return unexpectedStatus(status);
}

ResultCode readRecordLoadAnswer(Link& link) {
  ProgrammerStatus status = 0;
  if (const ResultCode r = readStatusLine(link, &status); r != result::kOk) return r;
  switch (status) {
    case status::kDone:
      return result::kOk;
    case status::kOutsideBuffer:
    case status::kChecksumError:
    case status::kUserBreak:
      return status;
    default:
      return unexpectedStatus(status);
  }
}

void stopProgrammerLoad(Link& link) {
  (void)abortExchange(link);
}

ResultCode sendRecordLine(Link& link, const char* line, bool lastLine) {
  if (sendText(link, line) != 1) return result::kSendFailed;
  return checkAfterRecordLine(link, lastLine);
}

ResultCode checkRecordFileRead(TransferSession& session) {
  if (!session.file.hasError()) return result::kOk;
  stopProgrammerLoad(session.link);
  return result::kFileError;
}

ResultCode finishRecordLoad(TransferSession& session, ResultCode streamed) {
  session.print(kClearProgressLine);
  if (streamed != result::kOk) return streamed;
  return readRecordLoadAnswer(session.link);
}

bool isStatusLine(const char* line) {
  // Leading ":" and LF are skipped as the answer's tokenizer skips them: the first character of
  // a record already on the wire when the programmer stopped may come before its status.
  while (*line == ':' || *line == '\n') ++line;
  return std::isxdigit(static_cast<unsigned char>(line[0])) != 0 &&
         std::isxdigit(static_cast<unsigned char>(line[1])) != 0 &&
         (line[2] == '\0' || line[2] == ':');
}

bool isBreakConfirmation(const char* line) {
  // The shortest records: ":00000001FF" (11 characters) and "S9030000FC" (10).
  constexpr std::size_t kShortestRecord = 10;
  if (isStatusLine(line)) {
    // The status is the two digits isStatusLine found, read where they stand.
    while (*line == ':' || *line == '\n') ++line;
    return hexByte(line, 2) == status::kUserBreak;
  }
  const std::size_t n = std::strlen(line);
  return n > 2 && n < kShortestRecord && line[n - 2] == '3' && line[n - 1] == '4';
}

ResultCode breakOffResult(ResultCode abortResult) {
  // A confirmation that never came can still have left a status line of 00: the save was broken
  // off all the same, so it is reported as the unexpected status it is, never as success.
  return abortResult == result::kOk ? unexpectedStatus(status::kDone) : abortResult;
}

ResultCode closeSavedFile(DosFile& file, ResultCode result) {
  if (!file.isOpen()) return result;
  if (result != result::kOk) {
    // A save that did not succeed leaves a file of that name as it was.
    file.abandon();
    return result;
  }
  return file.close() ? result : result::kDiskFull;
}

bool sumHexPairs(const char* text, unsigned* sum, std::size_t* pairs) {
  *sum = 0;
  *pairs = 0;
  for (const char* p = text; *p != '\0'; p += 2) {
    const int high = hexDigitValue(p[0]);
    const int low = p[1] == '\0' ? -1 : hexDigitValue(p[1]);
    if (high < 0 || low < 0) return false;
    *sum += static_cast<unsigned>(high * 16 + low);
    ++*pairs;
  }
  return *pairs > 0;
}

ResultCode receiveRecordLines(TransferSession& session, const RecordRules& rules, long* lineCount) {
  Link& link = session.link;
  char line[kLineBufferSize];
  for (;;) {
    WaitEnd got = WaitEnd::TimedOut;
    {
      // The keyboard is looked at as soon as a key is typed, not only between records.
      const WatchedWait watched(waitContext(link));
      got = receiveLineWatched(link, line, kRecordCapacity);
    }
    if (got == WaitEnd::BrokenOff) {
      if (pollEscape(link) == 1) return breakOffResult(abortTransfer(link));
      if (lineHasFailed(link)) return result::kReceiveFailed;
      continue;
    }
    if (got != WaitEnd::Arrived) return result::kReceiveFailed;
    ++*lineCount;
    session.print(format("Save = %10ld line\r", *lineCount));
    if (line[0] != rules.recordMark) {
      const ProgrammerStatus status = answerStatus(line);
      return status == status::kChecksumError ? result::kChecksumError : unexpectedStatus(status);
    }
    if (!rules.isWholeRecord(line)) {
      // A byte damaged on the way: the file would hold a record the programmer never sent.
      (void)abortTransfer(link);
      return result::kChecksumError;
    }
    // The record and its line end in one write: one system call a record.
    if (!session.file.putText(std::string(line) + "\n")) {
      // The programmer is still sending: stop it, then report the disk failure whatever the
      // abort's answer was.
      (void)abortTransfer(link);
      return result::kDiskFull;
    }
    if (rules.isEndRecord(line)) return result::kOk;
    if (pollEscape(link) == 1) return breakOffResult(abortTransfer(link));
  }
}

namespace {

// Up to ten lines looked at for the confirmation of a break.  Records still in flight can be far
// longer than a status line, so lines are taken with the record capacity: a record in flight is
// one look, not a score of them.
ResultCode awaitBreakConfirmation(Link& link) {
  ResultCode last = kNoBreakAnswer;
  char line[kLineBufferSize];
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (receiveLine(link, line, kRecordCapacity) != 1) continue;
    if (isBreakConfirmation(line)) {
      flushInput(link);
      return result::kUserBreak;
    }
    if (isStatusLine(line)) last = answerStatus(line);
  }
  flushInput(link);
  return last;
}

}  // namespace

ResultCode abortTransfer(Link& link) {
  flushInput(link);
  sendEscape(link);
  return awaitBreakConfirmation(link);
}

ResultCode abortBinaryTransfer(Link& link) {
  // A programmer held off by RTS could not send its confirmation.
  setRts(link, 1);
  flushInput(link);
  sendEscape(link);
  link.pc.clock().waitMs(100);
  do {
    flushInput(link);
  } while (pendingBytes(link) > 0);
  sendEscape(link);
  return awaitBreakConfirmation(link);
}

}  // namespace kvr7
