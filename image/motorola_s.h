// Motorola S-record files (kind S, commands LS and SS): every file line is sent with CR LF; in a
// save the PC looks at the record mark "S" and the termination records S7, S8 and S9.  Text files
// ("rt" / "wt").
#pragma once

#include "image/transfer_steps.h"

namespace kvr7 {

bool isMotorolaSRecord(const char* line);     // begins with "S"
bool isMotorolaSEndRecord(const char* line);  // S7, S8 or S9
RecordRules motorolaSRules();

// Cuts a file line at its first LF (leading LFs skipped) and appends CR LF, in place; the buffer
// must hold the line plus three bytes.  False when the line holds no text to send.
bool prepareMotorolaSLine(char* line);

// Streams the file's lines after the programmer accepted the load, up to its end record (one that
// matches its data records is sent when the file has none), then reads the final answer.  A line
// with nothing but its line end is passed over; a file without any line ends with 0xA000.
ResultCode streamMotorolaSFile(TransferSession& session);

}  // namespace kvr7
