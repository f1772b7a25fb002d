// What a receive failure met, so that the words after it say what happened: the programmer was
// silent, it sent bytes that were no answer, or an ending signal broke the wait off.
#pragma once

#include <string>

#include "link/result_code.h"
#include "link/serial_port.h"

namespace kvr7 {

enum class NoAnswerCause { Silence, Noise, Signal };

// Marks the line just received as no answer (the caller found no status in it) and gives the
// receive failure that makes it.
ResultCode receivedNoAnswer(Link& link);

// The cause of the receive failure the link has just ended with.
NoAnswerCause noAnswerCause(const Link& link);

// The words for it, "" for silence (the caller names the time waited): "bytes came that are no
// answer: a line \"ZZ\"" or "... 20 bytes without a line end (\"\x8F...\")", or "the wait for
// the programmer was broken off by SIGTERM".
std::string noAnswerWords(const Link& link);

// What to do about it, for the English line after the report: "" where the table of messages
// has it (a silent programmer: the cable, the power, the port, the speed), "-" for nothing (the
// program is ending on a signal), else the check that fits what came, or that the line failed.
std::string noAnswerAction(const Link& link);

}  // namespace kvr7
