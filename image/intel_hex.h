// Intel HEX files (kind H, commands LH and SH): the PC looks only at the record mark of each line
// and, in a save, at the record type of the end record.  Text files ("rt" / "wt").
#pragma once

#include "image/transfer_steps.h"

namespace kvr7 {

bool isIntelHexRecord(const char* line);     // begins with ":"
bool isIntelHexEndRecord(const char* line);  // record type 01: the ninth character is "1"
RecordRules intelHexRules();

// Streams the file's lines after the programmer accepted the load, up to its end record, then
// reads the final answer.  A line that does not begin with ":", an empty file and a file whose
// last line is not the end record end the load with 0xA000.
ResultCode streamIntelHexFile(TransferSession& session);

}  // namespace kvr7
