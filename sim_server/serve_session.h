// What the serving loops of every system share: the programmer's session on one endpoint and the
// steps between the system's calls.  A loop asks what is due to be sent, says how much of it the
// endpoint took, hands over what it read, asks how long it may sleep and reports a client it
// turned away; the trace of the line and the programmer's flow control follow from these here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock/clock.h"
#include "platform/lines/host_port.h"
#include "programmer/programmer.h"
#include "programmer/sim_trace.h"

namespace kvr7::sim {

struct Session {
  Programmer& programmer;
  const Clock& clock;
  LineTrace* trace;  // or nullptr
  std::uint32_t tracedPcBaud = 0;
  std::uint32_t tracedBaud = 0;
  bool tracedPower = true;
};

// One connection's output: bytes the endpoint has not taken yet.  While any wait, the
// programmer is held as by a dropped RTS, so that it goes on at the line speed afterwards.
struct Output {
  std::string pending;
  bool held = false;
};

void traceEvent(Session& s, const std::string& text);

// Writes the changes of the line into the trace; pcBaud, when the endpoint has one (a pty), is
// the speed the PC set, handed to the programmer.
void followLine(Session& s, std::optional<std::uint32_t> pcBaud = std::nullopt);

// The programmer's bytes that are due by now, added to out.pending when that is empty: what the
// endpoint is to be offered.
void takeDueOutput(Session& s, Output& out);

// The endpoint took the first written bytes of out.pending (0: none): they are traced and
// dropped.  Output left over holds the programmer, and output all taken lets it go on.
void outputWritten(Session& s, Output& out, std::size_t written);

// Whether the programmer can take a few bytes at least.  Until it can, input is not looked at:
// the programmer's wake-up time covers the moment its FIFO has room again.
bool wantsInput(const Session& s);

// How many bytes to read now into a buffer of bufferSize.
std::size_t inputRoom(const Session& s, std::size_t bufferSize);

// Bytes read from the PC: traced and received by the programmer.
void inputReceived(Session& s, const unsigned char* bytes, std::size_t count);

// How long to sleep until the programmer has something due (nullopt: until something comes), at
// most a minute.  A sleep longer than a burst gap first ends the trace's burst in progress.
std::optional<std::uint64_t> sleepBeforeNext(Session& s);

// Says on standard error and in the trace that the client who (its address) was turned away.
void reportTurnedAway(Session& s, const std::string& who);

// The address of --tcp, or nothing after saying on standard error what it should look like.
std::optional<HostPort> listenAddress(const std::string& hostPort);

// Prints the endpoint's line ("PTY /dev/pts/3", "TCP 127.0.0.1:5000") on standard output at once,
// for the script or test that started the program and waits for it.
void announceEndpoint(const char* kind, const std::string& where);

}  // namespace kvr7::sim
