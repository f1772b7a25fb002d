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

// The file ended without an end record, or could not be read: the programmer, still waiting for
// records, is stopped, and the load ends with the file's fault.
ResultCode fileEndedEarly(TransferSession& session) {
  if (session.file.hasError()) return checkRecordFileRead(session);
  stopProgrammerLoad(session.link);
  return result::kFormatError;
}

// The lines go out exactly as read (the file's LF, no CR added).  The file is read one line
// ahead, so that the last line is known when it goes out.  The end record is the last line sent:
// the programmer has ended the load with it, so what follows it in the file is not read.  A file
// without lines, or whose last line is not the end record, is no whole image: the load ends with
// 0xA000 at once instead of waiting for an answer that would never come.  Returns 0 when every
// line went out and the programmer did not stop the load.
ResultCode sendIntelHexLines(TransferSession& session, long* lineCount) {
  Link& link = session.link;
  char lines[2][kLineBufferSize];
  int current = 0;
  bool more = session.file.getLine(lines[current], kFileLineLimit);
  if (!more) return fileEndedEarly(session);
  while (more) {
    char* line = lines[current];
    ++*lineCount;
    session.print(format("Load = %ld line\r", *lineCount));
    if (!isIntelHexRecord(line)) {
      stopProgrammerLoad(link);
      return result::kFormatError;
    }
    const bool end = isIntelHexEndRecord(line);
    more = !end && session.file.getLine(lines[1 - current], kFileLineLimit);
    if (!more && !end) return fileEndedEarly(session);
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
