// The serving loop on Windows: non-blocking Winsock sockets whose network events set
// manual-reset events (WSAEventSelect), and one sleep in the clock's waiter on the connection's
// and the listener's events, with the programmer's next moment as its time-out.  The request to
// end comes from the console's control handler, which sets the ending event and ends the
// waiter's sleep.  A network event is recorded once and set again only after the call that takes
// it (a recv, a send that found the socket full, an accept), so what came is kept here
// (Connection) and the calls are made until they find nothing.
#include <winsock2.h>  // with windows.h

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/clock/waiter.h"
#include "platform/clock/windows/handle_wait_handle.h"
#include "sim_server/endpoints_windows.h"
#include "sim_server/serve_loop.h"
#include "sim_server/serve_session.h"

namespace kvr7::sim {
namespace {

struct Listening {
  SOCKET socket;
  HANDLE acceptEvent;  // manual reset, set by FD_ACCEPT
  HANDLE ending;       // manual reset, set by the console's control handler
};

struct Connection {
  SOCKET socket = INVALID_SOCKET;
  HANDLE event = nullptr;  // manual reset, set by FD_READ, FD_WRITE and FD_CLOSE
  bool readable = false;   // FD_READ or FD_CLOSE came and no recv has found nothing since
  bool closed = false;     // FD_CLOSE came, or a recv found the end: the peer has shut its side
  bool endRead = false;    // a recv found the end (after readAhead's bytes)
  bool failed = false;     // the connection broke (reset, aborted)
  std::string readAhead;   // bytes read to find out whether the end follows them, not yet taken in
};

// How much is read ahead at most to find the end of a leaving client's bytes.
constexpr std::size_t kReadAheadLimit = 64 * 1024;

bool endRequested(const Listening& l) {
  return WaitForSingleObject(l.ending, 0) == WAIT_OBJECT_0;
}

// Takes the network events recorded for the connection (which resets its event).
void takeNetworkEvents(Connection& c) {
  WSANETWORKEVENTS events{};
  if (WSAEnumNetworkEvents(c.socket, c.event, &events) != 0) {
    c.failed = true;
    return;
  }
  if ((events.lNetworkEvents & FD_READ) != 0) c.readable = true;
  if ((events.lNetworkEvents & FD_CLOSE) != 0) {
    c.readable = true;  // what is left to read, then the end
    c.closed = true;
    if (events.iErrorCode[FD_CLOSE_BIT] != 0) c.failed = true;
  }
}

void takeAcceptEvents(const Listening& l) {
  WSANETWORKEVENTS events{};
  WSAEnumNetworkEvents(l.socket, l.acceptEvent, &events);
}

// Hands the programmer's due bytes to the connection; false when the peer has gone.  It sends
// until everything is taken or the socket is full: only a send that found it full brings the
// FD_WRITE that says there is room again.
bool sendDue(Session& s, Connection& c, Output& out) {
  takeDueOutput(s, out);
  if (out.pending.empty()) return true;
  std::size_t written = 0;
  while (written < out.pending.size()) {
    const std::size_t rest = std::min<std::size_t>(out.pending.size() - written, INT_MAX);
    const int n = send(c.socket, out.pending.data() + written, static_cast<int>(rest), 0);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  outputWritten(s, out, written);
  return true;
}

// Whether bytes or the end are known to wait.
bool inputWaits(const Connection& c) {
  return c.readable || c.endRead || !c.readAhead.empty();
}

// Takes in what the programmer has room for; false when the peer has gone.
bool receiveDue(Session& s, Connection& c) {
  char bytes[4096];
  const std::size_t room = inputRoom(s, sizeof bytes);
  if (!c.readAhead.empty()) {
    const std::size_t n = std::min(room, c.readAhead.size());
    followLine(s);
    inputReceived(s, reinterpret_cast<const unsigned char*>(c.readAhead.data()), n);
    c.readAhead.erase(0, n);
    return true;
  }
  if (c.endRead) return false;
  const int n = recv(c.socket, bytes, static_cast<int>(room), 0);
  if (n == 0) return false;
  if (n == SOCKET_ERROR) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
    c.readable = false;
    return true;
  }
  followLine(s);
  inputReceived(s, reinterpret_cast<const unsigned char*>(bytes), static_cast<std::size_t>(n));
  return true;
}

// Whether the client being served has shut its side.  Winsock tells of that only once what came
// before it is read, so what is waiting is read ahead (bounded) and taken in later at the
// programmer's pace.
bool clientLeaving(Connection& c) {
  char bytes[4096];
  while (!c.closed && c.readAhead.size() < kReadAheadLimit) {
    const int n = recv(c.socket, bytes, static_cast<int>(sizeof bytes), 0);
    if (n > 0) {
      c.readAhead.append(bytes, static_cast<std::size_t>(n));
    } else if (n == 0) {
      c.closed = c.endRead = true;
    } else {
      if (WSAGetLastError() != WSAEWOULDBLOCK) c.failed = true;
      c.readable = false;
      break;
    }
  }
  return c.closed || c.failed;
}

void turnAwayClient(Session& s, const Listening& l) {
  if (const std::optional<std::string> who = turnAwayConnection(l.socket)) {
    reportTurnedAway(s, *who);
  }
}

// Serves the connection until the request to end comes.  Returns true on that request, false
// when the peer went away.
bool serve(Session& s, const Listening& l, Connection& c) {
  Output out;
  // Set once the client being served has shut its side: a client that comes after it is the
  // next one (a script that runs the controller twice in a row), left waiting in the backlog
  // until this session has taken the last bytes, instead of being turned away.
  bool leaving = false;
  for (;;) {
    followLine(s);
    s.programmer.advance(s.clock.nowUs());
    if (!sendDue(s, c, out)) return false;
    followLine(s);
    const bool wantInput = wantsInput(s);
    std::optional<std::uint64_t> sleep = sleepBeforeNext(s);
    if (wantInput && inputWaits(c)) sleep = 0;  // bytes are known to wait: look, do not sleep
    const WaitOutcome woke = waitForHandles(
        handleWaitHandle(c.event), leaving ? WaitHandle{} : handleWaitHandle(l.acceptEvent), sleep);
    if (endRequested(l) || (!woke.slept && !woke.interrupted)) return true;
    if (woke.firstReady) takeNetworkEvents(c);
    if (woke.secondReady) {
      takeAcceptEvents(l);
      takeNetworkEvents(c);  // the served client's leaving may have come with the new one
      leaving = clientLeaving(c);
      if (!leaving) turnAwayClient(s, l);
    }
    if (c.failed) return false;
    if (wantInput && inputWaits(c) && !receiveDue(s, c)) return false;
  }
}

void serveTcp(Session& s, const Listening& l) {
  while (!endRequested(l)) {
    const SOCKET client = accept(l.socket, nullptr, nullptr);
    if (client == INVALID_SOCKET) {
      // Nobody waits (or the one who did has gone): sleep until the next one or the end.  The
      // failed accept lets FD_ACCEPT be set again.
      const WaitOutcome woke =
          waitForHandles(handleWaitHandle(l.acceptEvent), handleWaitHandle(l.ending), std::nullopt);
      if (!woke.slept && !woke.interrupted) return;
      takeAcceptEvents(l);
      continue;
    }
    Connection c;
    c.socket = client;
    c.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The accepted socket came with the listener's events; it gets its own.
    if (c.event == nullptr || WSAEventSelect(client, c.event, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
      closesocket(client);
      if (c.event != nullptr) CloseHandle(c.event);
      continue;
    }
    traceEvent(s, "connection opened");
    const bool ended = serve(s, l, c);
    closesocket(client);
    CloseHandle(c.event);
    traceEvent(s, "connection closed");
    if (ended) return;
  }
}

}  // namespace

WaitHandle prepareServing() {
  // A peer that goes away shows as a failed send, never as a signal; the waiter's timer wakes
  // at the byte times.
  startWinsock();
  return handleWaitHandle(consoleEndingEvent());
}

const char* ptyServingRefusal() {
  return "--pty is not available on Windows; use --tcp HOST:PORT";
}

int serveOnPty(const ServedProgrammer&, const std::string&, std::uint32_t) {
  std::fprintf(stderr, "kvr7sim: %s\n", ptyServingRefusal());
  return 2;
}

int serveOnTcp(const ServedProgrammer& served, const std::string& hostPort) {
  const HANDLE acceptEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::string shown;
  const SOCKET listener = openListener(hostPort, acceptEvent, shown);
  if (listener == INVALID_SOCKET) return 1;
  announceEndpoint("TCP", shown);
  Session session{served.programmer, served.clock, served.trace};
  serveTcp(session, Listening{listener, acceptEvent, handleOfWaitHandle(served.ending)});
  closesocket(listener);
  CloseHandle(acceptEvent);
  return 0;
}

}  // namespace kvr7::sim
