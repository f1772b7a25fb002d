// CPU used by the real clock while the link waits for an answer that never comes.
//
// The link waits in receiveLine on a pseudo-terminal whose far end stays silent, for at least the
// given number of seconds (default 10), and the program prints CPU time over wall time.
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/serial_port.h"
#include "platform/clock/clock.h"
#include "platform/lines/tty_line.h"
#include "platform/pc/pc.h"
#include "platform/terminal/keyboard.h"

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  int master = -1, slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  kvr7::OpenedLine opened = kvr7::openTtyLine(name);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.reason().c_str());
    return 1;
  }
  auto line = opened.take();
  kvr7::RealClock clock;
  kvr7::NoKeyboard keyboard;
  kvr7::Pc pc(clock, keyboard);
  pc.wireCom(1, line.get());
  kvr7::Link link(pc, kvr7::kKvr7Profile);  // one time-out is 12.3 s
  kvr7::openSerialPort(link, 1, 9600);

  const double cpuStart = cpuSeconds();
  const std::uint64_t wallStart = clock.nowUs();
  int timeouts = 0;
  char answer[20];
  while (static_cast<double>(clock.nowUs() - wallStart) / 1e6 < seconds) {
    if (kvr7::receiveLine(link, answer, sizeof answer) == 0x100) ++timeouts;
  }
  const double wall = static_cast<double>(clock.nowUs() - wallStart) / 1e6;
  const double cpu = cpuSeconds() - cpuStart;
  kvr7::closeSerialPort(link);
  std::printf(
      "idle wait on a silent line: wall %.1f s, CPU %.3f s, CPU/wall %.2f %% (%d time-outs)\n",
      wall, cpu, 100.0 * cpu / wall, timeouts);
  close(master);
  close(slave);
  return 0;
}
