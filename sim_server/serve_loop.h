// The serving loop of kvr7sim: the programmer on one endpoint, in real time, until the program is
// told to end (SIGTERM or SIGINT on POSIX; Ctrl-C, Ctrl-Break or the console's closing on
// Windows).  It sleeps in one wait on its endpoint until a byte arrives or the programmer has
// something due.  With realistic timing it takes received bytes in no faster than the line speed
// (the endpoint's buffer holds a faster PC back, as the handshake would) and sends at the line
// speed; an endpoint that takes no more output holds the programmer's sending as a dropped RTS
// does.  One implementation per operating system (serve_loop_posix.cpp, serve_loop_windows.cpp)
// over the steps they share (serve_session.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock/clock.h"
#include "platform/clock/wait_handle.h"
#include "programmer/programmer.h"
#include "programmer/sim_trace.h"

namespace kvr7::sim {

// What every endpoint serves: the programmer on the clock, the handle of prepareServing, and the
// trace of the line (nullptr: none).
struct ServedProgrammer {
  Programmer& programmer;
  const Clock& clock;
  WaitHandle ending;
  LineTrace* trace;
};

// Sets the process up for serving: a peer that goes away does not end it, wake-ups come at the
// byte times, and the request to end (SIGTERM, SIGINT; on Windows the console's control events)
// signals the handle returned.
WaitHandle prepareServing();

// Why this system cannot serve on a pseudo-terminal, or nullptr where it can.
const char* ptyServingRefusal();

// Serves on a new pseudo-terminal (set to baud; link, when not empty, a symbolic link to it that
// is removed at the end) after printing "PTY <slave path>".  The exit status: 0 after the request
// to end, 1 when the pseudo-terminal cannot be had (2 where there is none: ptyServingRefusal).
int serveOnPty(const ServedProgrammer& served, const std::string& link, std::uint32_t baud);

// Serves one client at a time on hostPort after printing "TCP <host>:<port>"; a client that
// connects while another is served is closed at once.  The exit status: 0 after the request to
// end, 1 when the port cannot be listened on.
int serveOnTcp(const ServedProgrammer& served, const std::string& hostPort);

}  // namespace kvr7::sim
