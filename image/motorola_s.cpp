#include "image/motorola_s.h"

#include "link/hex_fields.h"

#include <cstring>

namespace kvr7 {

bool isMotorolaSRecord(const char* line) {
  return line[0] == 'S';
}

bool isMotorolaSEndRecord(const char* line) {
  return line[0] == 'S' && (line[1] == '7' || line[1] == '8' || line[1] == '9');
}

// "S", the type digit, then count, address, data and checksum as hex pairs: count + 1 pairs whose
// sum is 0xFF in its low byte.
bool isWholeMotorolaSRecord(const char* line) {
  unsigned sum = 0;
  std::size_t pairs = 0;
  if (line[0] != 'S' || line[1] < '0' || line[1] > '9') return false;
  if (!sumHexPairs(line + 2, &sum, &pairs) || pairs < 2) return false;
  const unsigned count = static_cast<unsigned>(hexByte(line + 2, 2));
  return pairs == count + 1 && (sum & 0xFFu) == 0xFFu;
}

RecordRules motorolaSRules() {
  return RecordRules{'S', isMotorolaSEndRecord, isWholeMotorolaSRecord};
}

bool prepareMotorolaSLine(char* line) {
  std::size_t skip = 0;
  while (line[skip] == '\n') ++skip;
  const std::size_t length = std::strcspn(line + skip, "\n");
  if (length == 0) return false;
  std::memmove(line, line + skip, length);
  std::memcpy(line + length, "\r\n", 3);
  return true;
}

namespace {

// The next line of the file that holds text, prepared for sending; false at the end.
bool nextSendableLine(DosFile& file, char* line) {
  while (file.getLine(line, kFileLineLimit)) {
    if (prepareMotorolaSLine(line)) return true;
  }
  return false;
}

// The file is read one line ahead, so that the last line is known when it goes out.
ResultCode sendMotorolaSLines(TransferSession& session, long* lineCount) {
  Link& link = session.link;
  char lines[2][kLineBufferSize];
  int current = 0;
  bool more = nextSendableLine(session.file, lines[current]);
  while (more) {
    const char* line = lines[current];
    ++*lineCount;
    session.print(format("Load = %10ld line\r", *lineCount));
    more = nextSendableLine(session.file, lines[1 - current]);
    if (const ResultCode r = sendRecordLine(link, line, !more); r != result::kOk) return r;
    current = 1 - current;
  }
  return checkRecordFileRead(session);
}

}  // namespace

ResultCode streamMotorolaSFile(TransferSession& session) {
  long lineCount = 0;
  const ResultCode r = finishRecordLoad(session, sendMotorolaSLines(session, &lineCount));
  if (r == result::kOk) session.print(format("OK: Load = %10ld line\n", lineCount));
  return r;
}

}  // namespace kvr7
