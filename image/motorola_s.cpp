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

// The widest data record among S1, S2 and S3 ('1', '2' or '3'), kept up to date line by line.
char widerDataRecord(char widest, const char* line) {
  const bool data = line[0] == 'S' && line[1] >= '1' && line[1] <= '3';
  return data && line[1] > widest ? line[1] : widest;
}

// The end record that matches the data records sent: S9 after S1 (and after none), S8 after S2,
// S7 after S3, each with address 0.
const char* matchingEndRecord(char widest) {
  switch (widest) {
    case '3':
      return "S70500000000FA\r\n";
    case '2':
      return "S804000000FB\r\n";
    default:
      return "S9030000FC\r\n";
  }
}

// The file is read one line ahead, so that the last line is known when it goes out.  The end
// record is the last line sent: the programmer has ended the load with it, so what follows it in
// the file is not read.  A file that ends without one (as tools write them when they are given no
// start address) gets the end record that matches its data records after its last line, so that
// the load ends as the file meant.  A file without any line is no image: 0xA000 at once.
ResultCode sendMotorolaSLines(TransferSession& session, long* lineCount) {
  Link& link = session.link;
  char lines[2][kLineBufferSize];
  int current = 0;
  bool more = nextSendableLine(session.file, lines[current]);
  if (!more) {
    if (session.file.hasError()) return checkRecordFileRead(session);
    stopProgrammerLoad(link);
    return result::kFormatError;
  }
  char widest = '\0';
  bool endSent = false;
  while (more) {
    const char* line = lines[current];
    ++*lineCount;
    session.print(format("Load = %10ld line\r", *lineCount));
    endSent = isMotorolaSEndRecord(line);
    widest = widerDataRecord(widest, line);
    more = !endSent && nextSendableLine(session.file, lines[1 - current]);
    const bool endFollows = !more && !endSent && !session.file.hasError();
    if (const ResultCode r = sendRecordLine(link, line, !more && !endFollows); r != result::kOk) {
      return r;
    }
    current = 1 - current;
  }
  if (session.file.hasError()) return checkRecordFileRead(session);
  if (endSent) return result::kOk;
  return sendRecordLine(link, matchingEndRecord(widest), true);
}

}  // namespace

ResultCode streamMotorolaSFile(TransferSession& session) {
  long lineCount = 0;
  const ResultCode r = finishRecordLoad(session, sendMotorolaSLines(session, &lineCount));
  if (r == result::kOk) session.print(format("OK: Load = %10ld line\n", lineCount));
  return r;
}

}  // namespace kvr7
