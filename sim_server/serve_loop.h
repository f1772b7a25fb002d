// The serving loop of kvr7sim: the programmer on one descriptor, in real time, until SIGTERM or
// SIGINT.  It sleeps in ppoll(2) on its descriptors until a byte arrives or the programmer has
// something due.  With realistic timing it takes received bytes in no faster than the line speed
// (the descriptor's buffer holds a faster PC back, as the handshake would) and sends at the line
// speed; a descriptor that takes no more output holds the programmer's sending as a dropped RTS
// does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock/clock.h"
#include "programmer/programmer.h"
#include "programmer/sim_trace.h"

namespace kvr7::sim {

// What every endpoint serves: the programmer on the clock, the descriptor of prepareServing,
// and the trace of the line (nullptr: none).
struct ServedProgrammer {
  Programmer& programmer;
  const Clock& clock;
  int signalFd;
  LineTrace* trace;
};

// Sets the process up for serving: a peer that goes away does not end it (SIGPIPE), wake-ups
// come at the byte times, and SIGTERM and SIGINT arrive on the descriptor returned.
int prepareServing();

// Serves on a new pseudo-terminal (set to baud; link, when not empty, a symbolic link to it that
// is removed at the end) after printing "PTY <slave path>".  The exit status: 0 after a signal,
// 1 when the pseudo-terminal cannot be had.
int serveOnPty(const ServedProgrammer& served, const std::string& link, std::uint32_t baud);

// Serves one client at a time on hostPort after printing "TCP <host>:<port>"; a client that
// connects while another is served is closed at once.  The exit status: 0 after a signal, 1 when
// the port cannot be listened on.
int serveOnTcp(const ServedProgrammer& served, const std::string& hostPort);

}  // namespace kvr7::sim
