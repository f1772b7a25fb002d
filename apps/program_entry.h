// The entry of each program: main on POSIX systems, wmain on Windows, both running the one body
// of the program with its arguments as UTF-8 strings (host strings are UTF-8 on every system).
//
// Windows hands a program its command line as UTF-16; the narrow argv its runtime would make of
// it goes through the ANSI code page (1252 on a Western system), which loses every character
// outside it, so the wide one is taken and converted.
//
//   namespace { int kvr7cMain(int argc, char** argv) { ... } }
//   KVR7_PROGRAM_ENTRY(kvr7cMain)
#pragma once

#include "platform/base/text.h"

namespace kvr7 {

// The body of a program's main: argv holds argc UTF-8 strings and then a null pointer.
using ProgramBody = int (*)(int argc, char** argv);

#ifdef _WIN32
// Runs body with the wide arguments converted to UTF-8 (a bad piece becomes U+FFFD).
int runWithWideArguments(int argc, const wchar_t* const* argv, ProgramBody body);
#endif

// True when the arguments come in UTF-8: on Windows always (the wide command line converted);
// on POSIX systems as the terminal types them, whose encoding the output code page follows.
bool argumentsAreUtf8(OutputCodepage codepage);

}  // namespace kvr7

#ifdef _WIN32
#define KVR7_PROGRAM_ENTRY(body)                           \
  int wmain(int argc, wchar_t** argv) {                    \
    return ::kvr7::runWithWideArguments(argc, argv, body); \
  }
#else
#define KVR7_PROGRAM_ENTRY(body)    \
  int main(int argc, char** argv) { \
    return body(argc, argv);        \
  }
#endif
