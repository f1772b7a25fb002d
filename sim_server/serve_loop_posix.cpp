#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

#include "sim_server/endpoints.h"
#include "sim_server/serve_loop.h"

namespace kvr7::sim {
namespace {

// How long to sleep until nextUs: nullopt for ever, at most a minute.
std::optional<std::uint64_t> sleepUs(std::uint64_t nextUs, std::uint64_t nowUs) {
  if (nextUs == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  if (nextUs <= nowUs) return 0;
  return std::min<std::uint64_t>(nextUs - nowUs, 60'000'000u);
}

struct Session {
  Programmer& programmer;
  const Clock& clock;
  int signalFd;
  int speedFd;       // the pty slave, or -1
  LineTrace* trace;  // or nullptr
  std::uint32_t tracedPcBaud = 0;
  std::uint32_t tracedBaud = 0;
  bool tracedPower = true;
  int listener = -1;  // TCP: the listening socket, whose further clients are turned away
};

void traceEvent(Session& s, const std::string& text) {
  if (s.trace != nullptr) s.trace->event(text, s.clock.nowUs());
}

// Takes the PC's speed from the pty and writes the changes of the line into the trace.
void followLine(Session& s) {
  if (s.speedFd >= 0) {
    const std::uint32_t pcBaud = slaveBaud(s.speedFd);
    s.programmer.setPcBaud(pcBaud);
    if (pcBaud != s.tracedPcBaud) traceEvent(s, "PC speed " + std::to_string(pcBaud));
    s.tracedPcBaud = pcBaud;
  }
  if (s.programmer.lineBaud() != s.tracedBaud) {
    s.tracedBaud = s.programmer.lineBaud();
    traceEvent(s, "programmer speed " + std::to_string(s.tracedBaud));
  }
  if (s.programmer.poweredOn() != s.tracedPower) {
    s.tracedPower = s.programmer.poweredOn();
    traceEvent(s, s.tracedPower ? "power on" : "power off");
  }
}

// One connection's output: bytes the descriptor has not taken yet.  While any wait, the
// programmer is held as by a dropped RTS, so that it goes on at the line speed afterwards.
struct Output {
  std::string pending;
  bool held = false;
};

void resumeOutput(Session& s, Output& out) {
  out.held = false;
  s.programmer.advance(s.clock.nowUs());
  s.programmer.setPcRts(true);
  traceEvent(s, "output resumed");
}

// Hands the programmer's due bytes to fd; false when the TCP peer has gone.
bool sendDue(Session& s, int fd, Output& out) {
  const std::uint64_t now = s.clock.nowUs();
  if (out.pending.empty()) {
    for (int b; (b = s.programmer.takeByte(now)) >= 0;) out.pending.push_back(static_cast<char>(b));
  }
  if (out.pending.empty()) return true;
  const ssize_t n = write(fd, out.pending.data(), out.pending.size());
  if (n > 0) {
    if (s.trace != nullptr) {
      s.trace->bytes(TraceDirection::ToPc,
                     std::string_view(out.pending).substr(0, static_cast<std::size_t>(n)), now);
    }
    out.pending.erase(0, static_cast<std::size_t>(n));
  }
  if (n < 0 && errno != EAGAIN && errno != EINTR && s.speedFd < 0) return false;
  if (!out.pending.empty() && !out.held) {
    out.held = true;
    s.programmer.setPcRts(false);
    traceEvent(s, "output held: the line takes no more");
  } else if (out.pending.empty() && out.held) {
    resumeOutput(s, out);
  }
  return true;
}

// Takes in what the programmer has room for; false when the TCP peer has gone.
bool receiveDue(Session& s, int fd) {
  unsigned char bytes[4096];
  const std::size_t room = std::min(s.programmer.inputRoom(), sizeof bytes);
  const ssize_t n = read(fd, bytes, room);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    return s.speedFd >= 0;  // the pty stays: our own descriptor of the slave keeps it
  }
  if (n < 0) return true;
  followLine(s);
  const std::uint64_t now = s.clock.nowUs();
  if (s.trace != nullptr) {
    s.trace->bytes(
        TraceDirection::FromPc,
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n)), now);
  }
  for (ssize_t i = 0; i < n; ++i) s.programmer.receiveByte(bytes[i], now);
  return true;
}

// The programmer has one line: a client that connects while another is served is closed at once,
// so that it hears of it at once (its line fails: the peer closed) instead of waiting unanswered in
// the backlog.  Nothing is sent to it: a programmer has no words for it on the line.
void turnAwayClient(Session& s) {
  const std::optional<std::string> who = turnAwayConnection(s.listener);
  if (!who) return;
  std::fprintf(stderr, "kvr7sim: %s turned away: one client at a time, and one is served\n",
               who->c_str());
  traceEvent(s, "connection from " + *who + " turned away: another client is served");
}

// Serves on fd (the pty master, or an accepted TCP connection) until a signal comes.  Returns
// true on a signal, false when the TCP peer went away.
bool serve(Session& s, int fd) {
  Output out;
  // Set once the client being served has shut its side: a client that comes after it is the
  // next one (a script that runs the controller twice in a row), left waiting in the backlog
  // until this session has taken the last bytes, instead of being turned away.
  bool clientLeaving = false;
  for (;;) {
    followLine(s);
    s.programmer.advance(s.clock.nowUs());
    if (!sendDue(s, fd, out)) return false;
    followLine(s);
    // Input is looked at only when the programmer can take a few bytes at least; until then the
    // programmer's wake-up time covers the moment its FIFO has room again.
    const bool wantInput = s.programmer.inputRoom() >= Programmer::kInputRefill;
    const short events =
        static_cast<short>((wantInput ? POLLIN : 0) | (out.pending.empty() ? 0 : POLLOUT));
    pollfd fds[3] = {{s.signalFd, POLLIN, 0}, {fd, events, 0}, {s.listener, POLLIN, 0}};
    const auto sleep = sleepUs(s.programmer.nextWakeUs(), s.clock.nowUs());
    if (s.trace != nullptr && (!sleep || *sleep > LineTrace::kBurstGapUs)) {
      s.trace->endLine();
    }
    timespec timeout{};
    if (sleep) {
      timeout.tv_sec = static_cast<time_t>(*sleep / 1'000'000u);
      timeout.tv_nsec = static_cast<long>((*sleep % 1'000'000u) * 1000u);
    }
    const nfds_t watched = s.listener >= 0 && !clientLeaving ? 3 : 2;
    if (ppoll(fds, watched, sleep ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
      return true;
    }
    if (fds[0].revents & POLLIN) return true;
    if (watched == 3 && (fds[2].revents & POLLIN) != 0) {
      pollfd client{fd, POLLRDHUP, 0};
      clientLeaving = ::poll(&client, 1, 0) == 1 && (client.revents & (POLLRDHUP | POLLHUP)) != 0;
      if (!clientLeaving) turnAwayClient(s);
    }
    if (fds[1].revents & (POLLHUP | POLLERR) && s.speedFd < 0) return false;
    if (wantInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (!receiveDue(s, fd)) return false;
    }
  }
}

void serveTcp(Session& s, int listener) {
  for (;;) {
    pollfd fds[2] = {{s.signalFd, POLLIN, 0}, {listener, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) return;
    if (!(fds[1].revents & POLLIN)) continue;
    const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) continue;
    traceEvent(s, "connection opened");
    const bool signalled = serve(s, client);
    close(client);
    traceEvent(s, "connection closed");
    if (signalled) return;
  }
}

}  // namespace

int prepareServing() {
  signal(SIGPIPE, SIG_IGN);
  // Wake-ups at the byte times, not up to the default 50 us of timer slack after them: the
  // answer to a command goes out when its line end is in.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  return signalDescriptor();
}

int serveOnPty(const ServedProgrammer& served, const std::string& link, std::uint32_t baud) {
  int slaveFd = -1;
  std::string path;
  const int master = openPty(link, baud, slaveFd, path);
  if (master < 0) return 1;
  std::printf("PTY %s\n", path.c_str());
  std::fflush(stdout);
  Session session{served.programmer, served.clock, served.signalFd, slaveFd, served.trace};
  serve(session, master);
  if (!link.empty()) unlink(link.c_str());
  return 0;
}

int serveOnTcp(const ServedProgrammer& served, const std::string& hostPort) {
  std::string shown;
  const int listener = openListener(hostPort, shown);
  if (listener < 0) return 1;
  std::printf("TCP %s\n", shown.c_str());
  std::fflush(stdout);
  Session session{served.programmer, served.clock, served.signalFd, -1, served.trace};
  session.listener = listener;
  serveTcp(session, listener);
  return 0;
}

}  // namespace kvr7::sim
