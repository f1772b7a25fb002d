// kvr7sim: the simulated programmer on a pseudo-terminal or a TCP port, in real time.
//
//   kvr7sim --pty [--link PATH] [OPTIONS]   prints "PTY <slave path>"
//   kvr7sim --tcp HOST:PORT [OPTIONS]       prints "TCP <host>:<port>" (port 0: any free one;
//                                           an IPv6 address in brackets: "[::1]:5000")
//   OPTIONS: --sim OPTIONS, --trace FILE (default $KVR7_TRACE), --log FILE
//
// Serves until SIGTERM or SIGINT and then exits with status 0.  Over TCP one client is served at
// a time; one that connects meanwhile is closed at once.  Sleeps in ppoll(2) on its
// descriptors until a byte arrives or the programmer has something due.  With realistic timing
// it takes received bytes in no faster than the line speed (the descriptor's buffer holds a faster
// PC back, as the handshake would) and sends at the line speed; a descriptor that takes no more
// output holds the programmer's sending as a dropped RTS does.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <memory>
#include <optional>

#include "apps/program_info.h"
#include "platform/clock/clock.h"
#include "platform/lines/host_port.h"
#include "platform/lines/tty_speeds.h"
#include "platform/terminal/standard_descriptors.h"
#include "programmer/programmer.h"
#include "programmer/sim_options.h"
#include "programmer/sim_trace.h"

namespace {

struct Arguments {
  bool pty = false;
  std::string link;
  std::string tcp;
  std::string sim;
  bool simGiven = false;
  std::optional<std::string> trace;
  std::string log;
  bool help = false;
};

bool parseArguments(int argc, char** argv, Arguments& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      a.help = true;
    } else if (arg == "--pty") {
      a.pty = true;
    } else if (arg == "--link" && hasValue) {
      a.link = argv[++i];
    } else if (arg == "--tcp" && hasValue) {
      a.tcp = argv[++i];
    } else if (arg == "--sim" && hasValue) {
      a.sim = argv[++i];
      a.simGiven = true;
    } else if (arg == "--trace" && hasValue) {
      a.trace = argv[++i];
    } else if (arg == "--log" && hasValue) {
      a.log = argv[++i];
    } else {
      std::fprintf(stderr, "kvr7sim: unknown or incomplete argument: %s\n", arg.c_str());
      return false;
    }
  }
  if (!a.help && (a.pty == !a.tcp.empty())) {
    std::fprintf(stderr, "kvr7sim: give either --pty or --tcp HOST:PORT\n");
    return false;
  }
  if (!a.link.empty() && !a.pty) {
    std::fprintf(stderr, "kvr7sim: --link needs --pty\n");
    return false;
  }
  return true;
}

// The rate of a termios speed; 1, a rate no programmer runs at, for a code outside the table.
std::uint32_t baudOf(speed_t speed) {
  const std::uint32_t baud = kvr7::ttySpeedBaud(speed);
  return baud != 0 ? baud : 1;
}

// The termios speed of one of the simulator's rates (9600 for any other).
speed_t speedOf(std::uint32_t baud) {
  const speed_t code = kvr7::ttySpeedCode(baud);
  return code != B0 ? code : B9600;
}

// The line the PC side set on the slave; 0 when it cannot be read (no speed check then).
std::uint32_t slaveBaud(int slaveFd) {
  termios t{};
  if (slaveFd < 0 || tcgetattr(slaveFd, &t) != 0) return 0;
  return baudOf(cfgetospeed(&t));
}

int openPty(const Arguments& a, std::uint32_t baud, int& slaveFd, std::string& path) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::fprintf(stderr, "kvr7sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
    return -1;
  }
  char name[256];
  if (ptsname_r(master, name, sizeof name) != 0) return -1;
  path = name;
  // Our own descriptor of the slave keeps the pair alive between clients and holds raw settings,
  // so nothing is echoed before a client has set the line up.
  slaveFd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios t{};
  if (slaveFd < 0 || tcgetattr(slaveFd, &t) != 0) {
    std::fprintf(stderr, "kvr7sim: %s: %s\n", name, std::strerror(errno));
    return -1;
  }
  cfmakeraw(&t);
  cfsetspeed(&t, speedOf(baud));
  tcsetattr(slaveFd, TCSANOW, &t);
  if (!a.link.empty()) {
    struct stat st {};
    if (lstat(a.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(a.link.c_str());
    if (symlink(name, a.link.c_str()) != 0) {
      std::fprintf(stderr, "kvr7sim: %s: %s\n", a.link.c_str(), std::strerror(errno));
      return -1;
    }
  }
  return master;
}

int openListener(const std::string& hostPort, std::string& shown) {
  kvr7::HostPort wanted;
  if (!kvr7::splitHostPort(hostPort, &wanted, true)) {
    std::fprintf(stderr, "kvr7sim: --tcp wants HOST:PORT ([ADDRESS]:PORT for IPv6), not %s\n",
                 hostPort.c_str());
    return -1;
  }
  const std::string& host = wanted.host;
  const std::string& port = wanted.port;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    std::fprintf(stderr, "kvr7sim: %s: %s\n", hostPort.c_str(), gai_strerror(rc));
    return -1;
  }
  int fd = -1;
  for (addrinfo* ai = found; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    const int one = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd >= 0 && (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, 1) != 0)) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    std::fprintf(stderr, "kvr7sim: %s: %s\n", hostPort.c_str(), std::strerror(errno));
    return -1;
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  char service[16];
  getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, nullptr, 0, service, sizeof service,
              NI_NUMERICSERV);
  shown = kvr7::joinHostPort(host, service);
  return fd;
}

int signalDescriptor() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  return signalfd(-1, &set, SFD_CLOEXEC);
}

// How long to sleep until nextUs: nullopt for ever, at most a minute.
std::optional<std::uint64_t> sleepUs(std::uint64_t nextUs, std::uint64_t nowUs) {
  if (nextUs == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  if (nextUs <= nowUs) return 0;
  return std::min<std::uint64_t>(nextUs - nowUs, 60'000'000u);
}

struct Session {
  kvr7::sim::Programmer& programmer;
  const kvr7::Clock& clock;
  int signalFd;
  int speedFd;                  // the pty slave, or -1
  kvr7::sim::LineTrace* trace;  // or nullptr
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
      s.trace->bytes(kvr7::sim::TraceDirection::ToPc,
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
        kvr7::sim::TraceDirection::FromPc,
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n)), now);
  }
  for (ssize_t i = 0; i < n; ++i) s.programmer.receiveByte(bytes[i], now);
  return true;
}

// The programmer has one line: a client that connects while another is served is closed at once,
// so that it hears of it at once (its line fails: the peer closed) instead of waiting unanswered in
// the backlog.  Nothing is sent to it: a programmer has no words for it on the line.
void turnAwayClient(Session& s) {
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  const int client = accept4(s.listener, reinterpret_cast<sockaddr*>(&from), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (client < 0) return;
  char host[NI_MAXHOST] = "?";
  char service[NI_MAXSERV] = "?";
  getnameinfo(reinterpret_cast<sockaddr*>(&from), length, host, sizeof host, service,
              sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
  close(client);
  const std::string who = kvr7::joinHostPort(host, service);
  std::fprintf(stderr, "kvr7sim: %s turned away: one client at a time, and one is served\n",
               who.c_str());
  traceEvent(s, "connection from " + who + " turned away: another client is served");
}

// Serves on fd (the pty master, or an accepted TCP connection) until a signal comes.  Returns
// true on a signal, false when the TCP peer went away.
bool serve(Session& s, int fd) {
  Output out;
  for (;;) {
    followLine(s);
    s.programmer.advance(s.clock.nowUs());
    if (!sendDue(s, fd, out)) return false;
    followLine(s);
    // Input is looked at only when the programmer can take a few bytes at least; until then the
    // programmer's wake-up time covers the moment its FIFO has room again.
    const bool wantInput = s.programmer.inputRoom() >= kvr7::sim::Programmer::kInputRefill;
    const short events =
        static_cast<short>((wantInput ? POLLIN : 0) | (out.pending.empty() ? 0 : POLLOUT));
    pollfd fds[3] = {{s.signalFd, POLLIN, 0}, {fd, events, 0}, {s.listener, POLLIN, 0}};
    const auto sleep = sleepUs(s.programmer.nextWakeUs(), s.clock.nowUs());
    if (s.trace != nullptr && (!sleep || *sleep > kvr7::sim::LineTrace::kBurstGapUs)) {
      s.trace->endLine();
    }
    timespec timeout{};
    if (sleep) {
      timeout.tv_sec = static_cast<time_t>(*sleep / 1'000'000u);
      timeout.tv_nsec = static_cast<long>((*sleep % 1'000'000u) * 1000u);
    }
    const nfds_t watched = s.listener >= 0 ? 3 : 2;
    if (ppoll(fds, watched, sleep ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
      return true;
    }
    if (fds[0].revents & POLLIN) return true;
    if (watched == 3 && (fds[2].revents & POLLIN) != 0) turnAwayClient(s);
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

int main(int argc, char** argv) {
  kvr7::ensureStandardDescriptors();
  if (auto status = kvr7::answerInformationRequest(kvr7::ProgramName::Kvr7sim, kvr7::toolsVersion(),
                                                   argc, argv))
    return *status;
  Arguments args;
  if (!parseArguments(argc, argv, args)) {
    std::fputs(kvr7::usageText(kvr7::ProgramName::Kvr7sim), stderr);
    return 2;
  }
  if (args.help) {
    std::fputs(kvr7::usageText(kvr7::ProgramName::Kvr7sim), stdout);
    return 0;
  }
  kvr7::SimOptions options;
  std::string error;
  const char* env = std::getenv("KVR7_SIM");
  const std::string simText = args.simGiven ? args.sim : (env != nullptr ? env : "");
  if (!kvr7::parseSimOptions(simText, options, error)) {
    std::fprintf(stderr, "kvr7sim: %s\n", error.c_str());
    return 2;
  }
  // The records are opened before anything is served, so that a bad path ends the program at once.
  kvr7::RealClock clock;
  std::unique_ptr<kvr7::sim::LineTrace> trace;
  std::unique_ptr<kvr7::sim::CommandLog> log;
  const char* traceEnv = std::getenv("KVR7_TRACE");
  const std::string tracePath = args.trace ? *args.trace : (traceEnv != nullptr ? traceEnv : "");
  if (!tracePath.empty()) {
    auto file = kvr7::sim::createRecordFile(tracePath, error);
    if (!file) {
      std::fprintf(stderr, "kvr7sim: %s\n", error.c_str());
      return 1;
    }
    trace = std::make_unique<kvr7::sim::LineTrace>(std::move(file), clock.nowUs());
  }
  if (!args.log.empty()) {
    auto file = kvr7::sim::createRecordFile(args.log, error);
    if (!file) {
      std::fprintf(stderr, "kvr7sim: %s\n", error.c_str());
      return 1;
    }
    log = std::make_unique<kvr7::sim::CommandLog>(std::move(file));
  }
  signal(SIGPIPE, SIG_IGN);
  // Wake-ups at the byte times, not up to the default 50 us of timer slack after them: the
  // answer to a command goes out when its line end is in.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const int signalFd = signalDescriptor();
  kvr7::sim::Programmer programmer(options, clock.nowUs());
  if (log) programmer.setCommandObserver([&log](std::string_view line) { log->command(line); });

  if (args.pty) {
    int slaveFd = -1;
    std::string path;
    const int master = openPty(args, options.baud, slaveFd, path);
    if (master < 0) return 1;
    std::printf("PTY %s\n", path.c_str());
    std::fflush(stdout);
    Session session{programmer, clock, signalFd, slaveFd, trace.get()};
    serve(session, master);
    if (!args.link.empty()) unlink(args.link.c_str());
    return 0;
  }
  std::string shown;
  const int listener = openListener(args.tcp, shown);
  if (listener < 0) return 1;
  std::printf("TCP %s\n", shown.c_str());
  std::fflush(stdout);
  Session session{programmer, clock, signalFd, -1, trace.get()};
  session.listener = listener;
  serveTcp(session, listener);
  return 0;
}
