#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/clock/posix/fd_wait_handle.h"
#include "sim_server/endpoints_posix.h"
#include "sim_server/serve_loop.h"
#include "sim_server/serve_session.h"

namespace kvr7::sim {
namespace {

// The descriptors of a session beside the neutral part.
struct Descriptors {
  int signalFd;
  int speedFd;        // the pty slave, or -1
  int listener = -1;  // TCP: the listening socket, whose further clients are turned away
};

// Takes the PC's speed from the pty and writes the changes of the line into the trace.
void follow(Session& s, const Descriptors& d) {
  followLine(s, d.speedFd >= 0 ? std::optional<std::uint32_t>(slaveBaud(d.speedFd)) : std::nullopt);
}

// Hands the programmer's due bytes to fd; false when the TCP peer has gone.
bool sendDue(Session& s, const Descriptors& d, int fd, Output& out) {
  takeDueOutput(s, out);
  if (out.pending.empty()) return true;
  const ssize_t n = write(fd, out.pending.data(), out.pending.size());
  if (n < 0 && errno != EAGAIN && errno != EINTR && d.speedFd < 0) return false;
  outputWritten(s, out, n > 0 ? static_cast<std::size_t>(n) : 0);
  return true;
}

// Takes in what the programmer has room for; false when the TCP peer has gone.
bool receiveDue(Session& s, const Descriptors& d, int fd) {
  unsigned char bytes[4096];
  const ssize_t n = read(fd, bytes, inputRoom(s, sizeof bytes));
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    return d.speedFd >= 0;  // the pty stays: our own descriptor of the slave keeps it
  }
  if (n < 0) return true;
  follow(s, d);
  inputReceived(s, bytes, static_cast<std::size_t>(n));
  return true;
}

void turnAwayClient(Session& s, const Descriptors& d) {
  if (const std::optional<std::string> who = turnAwayConnection(d.listener)) {
    reportTurnedAway(s, *who);
  }
}

// Serves on fd (the pty master, or an accepted TCP connection) until a signal comes.  Returns
// true on a signal, false when the TCP peer went away.
bool serve(Session& s, const Descriptors& d, int fd) {
  Output out;
  // Set once the client being served has shut its side: a client that comes after it is the
  // next one (a script that runs the controller twice in a row), left waiting in the backlog
  // until this session has taken the last bytes, instead of being turned away.
  bool clientLeaving = false;
  for (;;) {
    follow(s, d);
    s.programmer.advance(s.clock.nowUs());
    if (!sendDue(s, d, fd, out)) return false;
    follow(s, d);
    const bool wantInput = wantsInput(s);
    const short events =
        static_cast<short>((wantInput ? POLLIN : 0) | (out.pending.empty() ? 0 : POLLOUT));
    pollfd fds[3] = {{d.signalFd, POLLIN, 0}, {fd, events, 0}, {d.listener, POLLIN, 0}};
    const auto sleep = sleepBeforeNext(s);
    timespec timeout{};
    if (sleep) {
      timeout.tv_sec = static_cast<time_t>(*sleep / 1'000'000u);
      timeout.tv_nsec = static_cast<long>((*sleep % 1'000'000u) * 1000u);
    }
    const nfds_t watched = d.listener >= 0 && !clientLeaving ? 3 : 2;
    if (ppoll(fds, watched, sleep ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
      return true;
    }
    if (fds[0].revents & POLLIN) return true;
    if (watched == 3 && (fds[2].revents & POLLIN) != 0) {
      pollfd client{fd, POLLRDHUP, 0};
      clientLeaving = ::poll(&client, 1, 0) == 1 && (client.revents & (POLLRDHUP | POLLHUP)) != 0;
      if (!clientLeaving) turnAwayClient(s, d);
    }
    if (fds[1].revents & (POLLHUP | POLLERR) && d.speedFd < 0) return false;
    if (wantInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (!receiveDue(s, d, fd)) return false;
    }
  }
}

void serveTcp(Session& s, const Descriptors& d) {
  for (;;) {
    pollfd fds[2] = {{d.signalFd, POLLIN, 0}, {d.listener, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) return;
    if (!(fds[1].revents & POLLIN)) continue;
    const int client = accept4(d.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) continue;
    traceEvent(s, "connection opened");
    const bool signalled = serve(s, d, client);
    close(client);
    traceEvent(s, "connection closed");
    if (signalled) return;
  }
}

}  // namespace

WaitHandle prepareServing() {
  signal(SIGPIPE, SIG_IGN);
  // Wake-ups at the byte times, not up to the default 50 us of timer slack after them: the
  // answer to a command goes out when its line end is in.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  return fdWaitHandle(signalDescriptor());
}

const char* ptyServingRefusal() {
  return nullptr;
}

int serveOnPty(const ServedProgrammer& served, const std::string& link, std::uint32_t baud) {
  int slaveFd = -1;
  std::string path;
  const int master = openPty(link, baud, slaveFd, path);
  if (master < 0) return 1;
  announceEndpoint("PTY", path);
  Session session{served.programmer, served.clock, served.trace};
  serve(session, Descriptors{fdOfWaitHandle(served.ending), slaveFd}, master);
  if (!link.empty()) unlink(link.c_str());
  return 0;
}

int serveOnTcp(const ServedProgrammer& served, const std::string& hostPort) {
  std::string shown;
  const int listener = openListener(hostPort, shown);
  if (listener < 0) return 1;
  announceEndpoint("TCP", shown);
  Session session{served.programmer, served.clock, served.trace};
  serveTcp(session, Descriptors{fdOfWaitHandle(served.ending), -1, listener});
  return 0;
}

}  // namespace kvr7::sim
