// A stdio stream on a host file, for the programs' own records (the line trace, the simulator's
// trace and command log), named by a UTF-8 path on every system.
#pragma once

#include <cstdio>
#include <string>

namespace kvr7 {

// Creates path (or empties it) for writing.  The stream is binary on every system, so the file
// holds exactly the bytes written (the Windows runtime's text mode would put a CR before each LF),
// and it is not inherited by programs the process starts.  nullptr with errno set when it cannot
// be opened.
std::FILE* createStreamFile(const std::string& path);

}  // namespace kvr7
