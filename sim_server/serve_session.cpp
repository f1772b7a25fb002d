/*
 * Turns what a serving loop did on its endpoint into calls on the programmer and events in the
 * trace. In each pass a loop calls followLine, advances the programmer, offers the output of
 * takeDueOutput and reports the result to outputWritten, then sleeps for sleepBeforeNext and
 * passes what it read to inputReceived. Session keeps the last traced speeds and power state
 * across connections, while an Output belongs to one connection.
 */
#include "sim_server/serve_session.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>

namespace kvr7::sim {

void traceEvent(Session& s, const std::string& text) {
  if (s.trace != nullptr) s.trace->event(text, s.clock.nowUs());
}

void followLine(Session& s, std::optional<std::uint32_t> pcBaud) {
  if (pcBaud) {
    s.programmer.setPcBaud(*pcBaud);
    if (*pcBaud != s.tracedPcBaud) traceEvent(s, "PC speed " + std::to_string(*pcBaud));
    s.tracedPcBaud = *pcBaud;
  }
  // tracedBaud starts at 0, so the first call records the speed in use; tracedPower starts true,
  // so power shows up only once it goes off.
  if (s.programmer.lineBaud() != s.tracedBaud) {
    s.tracedBaud = s.programmer.lineBaud();
    traceEvent(s, "programmer speed " + std::to_string(s.tracedBaud));
  }
  if (s.programmer.poweredOn() != s.tracedPower) {
    s.tracedPower = s.programmer.poweredOn();
    traceEvent(s, s.tracedPower ? "power on" : "power off");
  }
}

void takeDueOutput(Session& s, Output& out) {
  // Leftover bytes go out before more are taken, so pending does not grow while the endpoint is
  // full.
  if (!out.pending.empty()) return;
  const std::uint64_t now = s.clock.nowUs();
  for (int b; (b = s.programmer.takeByte(now)) >= 0;) out.pending.push_back(static_cast<char>(b));
}

void outputWritten(Session& s, Output& out, std::size_t written) {
  if (written > 0) {
    if (s.trace != nullptr) {
      s.trace->bytes(TraceDirection::ToPc, std::string_view(out.pending).substr(0, written),
                     s.clock.nowUs());
    }
    out.pending.erase(0, written);
  }
  // The held flag makes a stall count once: with 10 bytes pending and 4 taken, 6 remain and RTS
  // drops; further short writes change nothing until the last byte goes and RTS returns.
  if (!out.pending.empty() && !out.held) {
    out.held = true;
    s.programmer.setPcRts(false);
    traceEvent(s, "output held: the line takes no more");
  } else if (out.pending.empty() && out.held) {
    out.held = false;
    // Brings the programmer up to the present while RTS is still off, so that the stalled time
    // passes as held time.
    s.programmer.advance(s.clock.nowUs());
    s.programmer.setPcRts(true);
    traceEvent(s, "output resumed");
  }
}

bool wantsInput(const Session& s) {
  return s.programmer.inputRoom() >= Programmer::kInputRefill;
}

std::size_t inputRoom(const Session& s, std::size_t bufferSize) {
  // Called after wantsInput said yes, this gives a loop a nonzero size; a read of 0 bytes would
  // return 0, which the loops take for the peer's end.
  return std::min(s.programmer.inputRoom(), bufferSize);
}

void inputReceived(Session& s, const unsigned char* bytes, std::size_t count) {
  const std::uint64_t now = s.clock.nowUs();
  if (s.trace != nullptr) {
    s.trace->bytes(TraceDirection::FromPc,
                   std::string_view(reinterpret_cast<const char*>(bytes), count), now);
  }
  for (std::size_t i = 0; i < count; ++i) s.programmer.receiveByte(bytes[i], now);
}

std::optional<std::uint64_t> sleepBeforeNext(Session& s) {
  const std::uint64_t next = s.programmer.nextWakeUs();
  const std::uint64_t now = s.clock.nowUs();
  std::optional<std::uint64_t> sleep;
  // The largest value means that nothing is scheduled, and sleep stays empty.
  if (next != std::numeric_limits<std::uint64_t>::max()) {
    // The comparison comes first because the unsigned difference would wrap for a moment already
    // past. 1500 us ahead gives 1500; 90 s ahead gives 60 s, after which the loop simply asks
    // again.
    sleep = next <= now ? 0 : std::min<std::uint64_t>(next - now, 60'000'000u);
  }
  if (s.trace != nullptr && (!sleep || *sleep > LineTrace::kBurstGapUs)) s.trace->endLine();
  return sleep;
}

// The programmer has one line: a client that connects while another is served is closed at once,
// so that it hears of it at once (its line fails: the peer closed) instead of waiting unanswered in
// the backlog.  Nothing is sent to it: a programmer has no words for it on the line.
void reportTurnedAway(Session& s, const std::string& who) {
  std::fprintf(stderr, "kvr7sim: %s turned away: one client at a time, and one is served\n",
               who.c_str());
  traceEvent(s, "connection from " + who + " turned away: another client is served");
}

std::optional<HostPort> listenAddress(const std::string& hostPort) {
  HostPort wanted;
  if (splitHostPort(hostPort, &wanted, true)) return wanted;
  std::fprintf(stderr, "kvr7sim: --tcp wants HOST:PORT ([ADDRESS]:PORT for IPv6), not %s\n",
               hostPort.c_str());
  return std::nullopt;
}

void announceEndpoint(const char* kind, const std::string& where) {
  std::printf("%s %s\n", kind, where.c_str());
  // Standard output into a pipe is buffered, so without the flush the waiting reader would not see
  // the line yet.
  std::fflush(stdout);
}

}  // namespace kvr7::sim
