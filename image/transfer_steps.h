// The steps every image transfer shares: the command line, status lines, the checks after each
// piece sent, the progress texts of kvr7c, the break-off of a save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/exchange.h"
#include "platform/dos/dos.h"
#include "platform/terminal/console.h"

namespace kvr7 {

// A file line is read with this limit (NUL included), so at most 538 characters per read; a
// longer line arrives in pieces.  Record lines from the programmer are received with capacity
// 540.  The line buffer holds a piece, CR LF and the NUL.
inline constexpr int kFileLineLimit = 539;
inline constexpr std::uint16_t kRecordCapacity = 540;
inline constexpr std::size_t kLineBufferSize = 541;

// 28 blanks and CR: wipes kvr7c's progress line.
inline constexpr const char* kClearProgressLine = "                            \r";

// The abort of a save found no status line at all in its ten attempts.  The saves report it as
// the receive failure it is.
inline constexpr ResultCode kNoBreakAnswer = result::kReceiveFailed;

// One transfer in progress.
struct TransferSession {
  Link& link;
  DosFile& file;
  OutputStream* progress;  // kvr7c's console; nullptr writes nothing

  bool showsProgress() const { return progress != nullptr && link.profile.printsTransferProgress; }
  void print(const std::string& text) const {
    if (showsProgress()) progress->write(text);
  }
};

// Sends a command line: 0, or 0x1000 when it did not go out.
ResultCode sendCommandLine(Link& link, const std::string& line);

// Reads one answer line of capacity 20 and takes its status: 0, or 0x2000 without a line.
ResultCode readStatusLine(Link& link, ProgrammerStatus* status);

// The acceptance answer of a load: 0 for status 01 (ready to receive); kvr7 reports any other
// status as 0x3000, kvr7c as 0x3000 | status.
ResultCode readAcceptance(Link& link);

// After each line of a record load: ESC first, then a status line the programmer stopped the
// load with (0x30 and 0x13 unchanged, others 0x3000 | status).  0 to go on.  After the last line
// only ESC is looked at: a line waiting then is the final answer, however fast it came.
ResultCode checkAfterRecordLine(Link& link, bool lastLine);

// The final answer of a record load: 0, 0x13, 0x30 or 0x34 unchanged, others 0x3000 | status.
ResultCode readRecordLoadAnswer(Link& link);

// Sends one line of a record load and checks after it as checkAfterRecordLine does: 0 to go on,
// 0x1000 when the line did not go out.
ResultCode sendRecordLine(Link& link, const char* line, bool lastLine);

// After the last line of a record load was sent: 0 when the whole file was read, else the
// programmer's load is stopped and the result is 0x8000 (the image would arrive cut short).
ResultCode checkRecordFileRead(TransferSession& session);

// Ends a record load whose lines were streamed with the given result: wipes the progress line,
// then, when every line went out, reads the final answer (readRecordLoadAnswer).
ResultCode finishRecordLoad(TransferSession& session, ResultCode streamed);

// Stops the programmer's load after the PC gave up on the file (format or read error), so that it
// does not take the next command line for a record.  The answer is read and not looked at.
void stopProgrammerLoad(Link& link);

// What tells a record kind's lines apart.
struct RecordRules {
  char recordMark;                          // first character of every record line
  bool (*isEndRecord)(const char* line);    // the record that ends a save
  bool (*isWholeRecord)(const char* line);  // its length and checksum agree with its bytes
};

// The byte sum of the hexadecimal pairs of text (upper or lower case digits); false when text is
// empty, of odd length or holds anything else.
bool sumHexPairs(const char* text, unsigned* sum, std::size_t* pairs);

// A record save after its command line: each line received is written to the file with a line
// end until the end record (0), a status line (0x30, or 0x3000 | status), a record damaged on the
// way (0x30: its checksum or length does not agree; the programmer is stopped and the record is
// not written), a missing line (0x2000), a failed write (0xB000) or ESC (the break-off result).
// *lineCount counts the lines received, status lines included.
ResultCode receiveRecordLines(TransferSession& session, const RecordRules& rules, long* lineCount);

// True when the line's first token (leading ":" and LF skipped) is the two hex digits of a
// status; a record's first token is far longer, so a record is never taken for a status.
bool isStatusLine(const char* line);

// The programmer's confirmation of a break (status 34).  The character or two of the record that
// was on the wire when the programmer stopped may come first on the same line, so a line too
// short to be any record that ends in 34 is the confirmation as well.  The line is only read.
bool isBreakConfirmation(const char* line);

// The outcome of a save the user broke off: the abort's answer, but never success.
ResultCode breakOffResult(ResultCode abortResult);

// Closes the file of a save.  Only a save that succeeded replaces a file of that name; one that
// would succeed but whose last bytes did not reach the disk ends with 0xB000 and replaces nothing.
ResultCode closeSavedFile(DosFile& file, ResultCode result);

// Breaks off a text save while the programmer is still sending records: ESC, then up to ten lines
// looked at.  0x34 when the programmer confirms; otherwise the status of the last status line
// that arrived (records in flight are passed over), or kNoBreakAnswer when none arrived.
ResultCode abortTransfer(Link& link);

// Breaks off a binary save: ESC, 100 ms, the bytes in flight discarded, ESC again, then the
// confirmation looked for as abortTransfer does.  Same results as abortTransfer.
ResultCode abortBinaryTransfer(Link& link);

}  // namespace kvr7
