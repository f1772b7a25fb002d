// What sets the two programs apart below their front ends: one record per program, chosen once by
// the program's main and handed to its Link.  Everything the link and the image transfers do
// differently for kvr7 and kvr7c is a field here.
#pragma once

#include <cstdint>

#include "link/program.h"

namespace kvr7 {

struct LinkProfile {
  // Waiting: 1 ms steps against this limit (a wait takes at most limit + 1 attempts).
  std::uint16_t waitStepLimit;

  // Greeting the programmer: the pause before ON, "WAIT\r" on the console, and whether a failed
  // device status read ends the greeting with its result.
  std::uint32_t greetingPauseMs;
  bool greetingShowsWait;
  bool greetingReportsStatusRead;

  // The device status (US0): kvr7 keeps the maker and device names and the class letters and
  // reads no further when no device is selected; kvr7c keeps the class number and reads on.
  bool statusKeepsNames;
  // The device selection line carries the maker and device names (TS%X,%s,%s).
  bool selectionSendsNames;
  // BM answers with an address (kvr7); otherwise the status alone, with ESC giving the abort's
  // result and the erase error passed on (kvr7c).
  bool moveAnswersAddress;
  // Reading buffer bytes (SB): an unsent line ends the read when the caller asks so, and the
  // number of takeByte attempts per byte.
  bool bufferReadChecksSend;
  std::uint32_t bufferReadByteAttempts;

  // A hexadecimal field without digits is valid.
  bool emptyHexFieldValid;

  // Image transfers: a refused load keeps the programmer's status in its result (0x3000 |
  // status, else 0x3000); the binary load line carries the offset; binary saves are written in
  // blocks with RTS dropped while a block goes to disk (else byte by byte); progress and "OK: "
  // lines are printed.
  bool refusalKeepsStatus;
  bool binaryLoadSendsOffset;
  bool binarySaveInBlocks;
  bool printsTransferProgress;
};

// The full-screen program.
inline constexpr LinkProfile kKvr7Profile{
    .waitStepLimit = 12287,
    .greetingPauseMs = 200,
    .greetingShowsWait = false,
    .greetingReportsStatusRead = false,
    .statusKeepsNames = true,
    .selectionSendsNames = true,
    .moveAnswersAddress = true,
    .bufferReadChecksSend = true,
    .bufferReadByteAttempts = 24576,
    .emptyHexFieldValid = false,
    .refusalKeepsStatus = false,
    .binaryLoadSendsOffset = false,
    .binarySaveInBlocks = false,
    .printsTransferProgress = false,
};

// The command-line program.
inline constexpr LinkProfile kKvr7cProfile{
    .waitStepLimit = 32767,
    .greetingPauseMs = 300,
    .greetingShowsWait = true,
    .greetingReportsStatusRead = true,
    .statusKeepsNames = false,
    .selectionSendsNames = false,
    .moveAnswersAddress = false,
    .bufferReadChecksSend = false,
    .bufferReadByteAttempts = 1001,
    .emptyHexFieldValid = true,
    .refusalKeepsStatus = true,
    .binaryLoadSendsOffset = true,
    .binarySaveInBlocks = true,
    .printsTransferProgress = true,
};

// The profile of a program, for callers that name the program (tests, benchmarks).
constexpr const LinkProfile& linkProfile(Program program) {
  return program == Program::Kvr7 ? kKvr7Profile : kKvr7cProfile;
}

}  // namespace kvr7
