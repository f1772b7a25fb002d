#include "image/intel_hex.h"

#include <cstring>

#include "link/hex_fields.h"

namespace kvr7 {

bool isIntelHexRecord(const char* line) {
  return line[0] == ':';
}

bool isIntelHexEndRecord(const char* line) {
  return std::strlen(line) >= 9 && line[8] == '1';
}

// ":" then count, address, type, data and checksum as hex pairs: count + 5 pairs that sum to 0.
bool isWholeIntelHexRecord(const char* line) {
  unsigned sum = 0;
  std::size_t pairs = 0;
  if (line[0] != ':' || !sumHexPairs(line + 1, &sum, &pairs) || pairs < 5) return false;
  const unsigned count = static_cast<unsigned>(hexByte(line + 1, 2));
  return pairs == count + 5 && (sum & 0xFFu) == 0;
}

RecordRules intelHexRules() {
  return RecordRules{':', isIntelHexEndRecord, isWholeIntelHexRecord};
}

namespace {

bool endsInLineFeed(const char* line) {
  const std::size_t n = std::strlen(line);
  return n > 0 && line[n - 1] == '\n';
}

// The lines go out exactly as read (the file's LF, no CR added).  The file is read one line
// ahead, so that the last line is known when it goes out.  Returns 0 when every line went out
// and the programmer did not stop the load.
ResultCode sendIntelHexLines(TransferSession& session, long* lineCount) {
  Link& link = session.link;
  char lines[2][kLineBufferSize];
  int current = 0;
  bool more = session.file.getLine(lines[current], kFileLineLimit);
  while (more) {
    char* line = lines[current];
    ++*lineCount;
    session.print(format("Load = %ld line\r", *lineCount));
    if (!isIntelHexRecord(line)) {
      stopProgrammerLoad(link);
      return result::kFormatError;
    }
    more = session.file.getLine(lines[1 - current], kFileLineLimit);
    // A last line without its line end would never be taken by the programmer as a record.
    if (!more && !endsInLineFeed(line)) std::strcat(line, "\n");
    if (const ResultCode r = sendRecordLine(link, line, !more); r != result::kOk) return r;
    current = 1 - current;
  }
  return checkRecordFileRead(session);
}

}  // namespace

ResultCode streamIntelHexFile(TransferSession& session) {
  long lineCount = 0;
  const ResultCode r = finishRecordLoad(session, sendIntelHexLines(session, &lineCount));
  if (r == result::kOk) session.print(format("OK: Load = %ld line\n", lineCount));
  return r;
}

}  // namespace kvr7
