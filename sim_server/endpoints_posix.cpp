/*
 * Opens the POSIX descriptors a server waits on: a pseudo-terminal pair, a TCP listener and a
 * signal descriptor. Callers own what they receive, and for a pseudo-terminal that means both the
 * returned master and slaveFd. A client's line settings live in the slave's termios, so slaveBaud
 * reads them through that same slaveFd. The two helpers translate between termios codes and plain
 * rates and replace the table's "not found" values.
 */
#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/lines/host_port.h"
#include "platform/lines/posix/tty_speeds.h"
#include "sim_server/endpoints_posix.h"
#include "sim_server/serve_session.h"

namespace kvr7::sim {
namespace {

// The rate of a termios speed; 1, a rate no programmer runs at, for a code outside the table.
std::uint32_t baudOf(speed_t speed) {
  // 0 must not leave here: slaveBaud returns 0 for a speed that cannot be read, which is a
  // different case from an unknown one.
  const std::uint32_t baud = kvr7::ttySpeedBaud(speed);
  return baud != 0 ? baud : 1;
}

// The termios speed of one of the simulator's rates (9600 for any other).
speed_t speedOf(std::uint32_t baud) {
  // B0 marks a rate missing from the table; as a termios speed it would mean hanging up the line,
  // so it is never passed on.
  const speed_t code = kvr7::ttySpeedCode(baud);
  return code != B0 ? code : B9600;
}

}  // namespace

std::uint32_t slaveBaud(int slaveFd) {
  termios t{};
  if (slaveFd < 0 || tcgetattr(slaveFd, &t) != 0) return 0;
  return baudOf(cfgetospeed(&t));
}

int openPty(const std::string& link, std::uint32_t baud, int& slaveFd, std::string& path) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  // The slave can be opened only after grantpt and unlockpt, in this order.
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
  if (!link.empty()) {
    struct stat st {};
    // lstat looks at the link itself, so even a dangling link is replaced. An ordinary file at
    // that path is kept, and symlink then fails.
    if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link.c_str());
    if (symlink(name, link.c_str()) != 0) {
      std::fprintf(stderr, "kvr7sim: %s: %s\n", link.c_str(), std::strerror(errno));
      return -1;
    }
  }
  return master;
}

int openListener(const std::string& hostPort, std::string& shown) {
  const std::optional<kvr7::HostPort> wanted = listenAddress(hostPort);
  if (!wanted) return -1;
  const std::string& host = wanted->host;
  const std::string& port = wanted->port;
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
  // The first address that both binds and listens wins; fd goes back to -1 after a failure so that
  // the next one is tried.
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
  // With port 0 the system picks the port, so it is read back from the socket; the host is shown
  // as requested.
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  char service[16];
  getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, nullptr, 0, service, sizeof service,
              NI_NUMERICSERV);
  shown = kvr7::joinHostPort(host, service);
  return fd;
}

std::optional<std::string> turnAwayConnection(int listener) {
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  // The flags apply to the accepted client, not to the listener.
  const int client =
      accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (client < 0) return std::nullopt;
  char host[NI_MAXHOST] = "?";
  char service[NI_MAXSERV] = "?";
  // Numeric flags avoid a name server lookup.
  getnameinfo(reinterpret_cast<sockaddr*>(&from), length, host, sizeof host, service,
              sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
  close(client);
  return kvr7::joinHostPort(host, service);
}

int signalDescriptor() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // Without blocking, the default action would end the process before the descriptor could report
  // the signal. Threads started later inherit this mask.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  return signalfd(-1, &set, SFD_CLOEXEC);
}

}  // namespace kvr7::sim
