// kvr7 on a pseudo-terminal held by this program, side by side with kvr7c at its prompt in the
// same run: CPU and wake-ups while they wait for a key (main menu and buffer editor, on the
// built-in simulator and on a pseudo-terminal line to kvr7sim), the time from a key to the first
// byte of the screen's answer, and the bytes and CPU per PgDn in the buffer editor.
//
//   kvr7_terminal_bench [seconds] [bin directory]     (default 30 s, the directory of this program)
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A program on its own pseudo-terminal, with master as this side's end. out holds only recent
// output, for searching; bytes counts everything read and never shrinks, so it is what shows
// whether new output came.
struct Child {
  pid_t pid = -1;
  int master = -1;
  std::string out;
  std::size_t bytes = 0;
};

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Child c;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid == 0) {
    // putenv keeps the pointer instead of copying. The strings live in the child's copy of env,
    // which lasts until execv replaces the process; variables not named here are inherited.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv failed. _exit ends the child without flushing the stdio buffers it
    // copied from the parent, which would print their text twice.
    _exit(127);
  }
  return c;
}

// Reads what the children wrote for ms milliseconds.
void pump(std::vector<Child*> children, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Rounded up, so that with 0.4 ms left poll sleeps 1 ms instead of returning at once over and
    // over until the end.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    std::vector<pollfd> fds;
    for (Child* c : children) fds.push_back({c->master, POLLIN, 0});
    const int ready =
        poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(0, left.count())));
    for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      char buffer[4096];
      const ssize_t n = read(children[i]->master, buffer, sizeof buffer);
      if (n > 0) {
        children[i]->out.append(buffer, static_cast<std::size_t>(n));
        children[i]->bytes += static_cast<std::size_t>(n);
        // Bounds the memory in a long run: a text grown to 69632 bytes, say, keeps its newest
        // 36864. Dropping half at a time keeps the costly front erase rare.
        if (children[i]->out.size() > 65536) children[i]->out.erase(0, 32768);
      }
    }
    if (Clock::now() >= end) return;
  }
}

// Searches all the output still held, so text that arrived before the call counts too. The text
// must be contiguous in the raw bytes; an escape sequence in its middle would hide it.
bool waitFor(Child& c, const std::string& text, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (c.out.find(text) != std::string::npos) return true;
    pump({&c}, 20);
  }
  return false;
}

// Reads until nothing has come for quietMs.
void settle(Child& c, int quietMs) {
  for (;;) {
    // out.size() would not do here, since pump may shorten out. There is no overall limit, so the
    // child must fall silent at some time for this to return.
    const std::size_t before = c.bytes;
    pump({&c}, quietMs);
    if (c.bytes == before) return;
  }
}

void type(Child& c, const std::string& bytes) {
  if (write(c.master, bytes.data(), bytes.size()) < 0) std::perror("write");
}

struct Usage {
  double cpuSeconds = 0;
  long wakeUps = 0;
};

// Both figures are totals since the process started; callers take two readings and subtract. The
// process must not have been reaped yet, as its /proc entry goes with it.
Usage usageOf(pid_t pid) {
  Usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program name in parentheses may itself hold blanks or a ")", so counting starts after the
  // last one. Skipping ") " makes the next word field 3, where the loop begins; 14 and 15 are user
  // and system time in clock ticks.
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atol(f.c_str());
    if (i == 15) stime = std::atol(f.c_str());
  }
  u.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // 24 is the length of the label, and atol skips the tab after it. Matching at position 0 keeps
    // out the nonvoluntary_ctxt_switches line. A voluntary switch means the process blocked, so
    // each stands for one wait.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) u.wakeUps = std::atol(line.c_str() + 24);
  }
  return u;
}

void stop(Child& c) {
  // Guards kill, for which a pid of -1 means every process it may signal. It also makes a second
  // stop do nothing, as pid is reset below.
  if (c.pid <= 0) return;
  kill(c.pid, SIGTERM);
  waitpid(c.pid, nullptr, 0);
  close(c.master);
  c.pid = -1;
}

// CPU (percent of one core) and wake-ups a second of each child over the same seconds.
void idle(const char* what, Child& kvr7, Child& kvr7c, double seconds) {
  const Usage a0 = usageOf(kvr7.pid), b0 = usageOf(kvr7c.pid);
  const auto start = Clock::now();
  // Both terminals are drained while time passes, so neither program blocks on a full one. The
  // wall time is measured because pump can overrun: 0.15 s of CPU in 30 s gives 0.5 %.
  pump({&kvr7, &kvr7c}, static_cast<int>(seconds * 1000));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const Usage a1 = usageOf(kvr7.pid), b1 = usageOf(kvr7c.pid);
  std::printf("%-34s kvr7 %6.3f %% CPU %8.2f wake-ups/s | kvr7c %6.3f %% CPU %8.2f wake-ups/s\n",
              what, 100 * (a1.cpuSeconds - a0.cpuSeconds) / wall,
              static_cast<double>(a1.wakeUps - a0.wakeUps) / wall,
              100 * (b1.cpuSeconds - b0.cpuSeconds) / wall,
              static_cast<double>(b1.wakeUps - b0.wakeUps) / wall);
}

// Milliseconds from a key to the first byte of the answer, over count keys.
void latency(const char* what, Child& c, const std::string& key, int count) {
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    // Lets the output of the previous key end first, or its tail would be taken for the answer to
    // this one.
    settle(c, 100);
    const std::size_t before = c.bytes;
    const auto start = Clock::now();
    type(c, key);
    while (c.bytes == before && Clock::now() - start < std::chrono::seconds(2)) {
      // pump runs its full millisecond even when the answer comes at once, so that is about the
      // smallest figure. A key without an answer is entered as about 2000 ms.
      pump({&c}, 1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  // For an even count this is the upper of the two middle values: with 30 keys, index 15, the 16th
  // smallest. count must be at least 1.
  std::printf("%-34s median %6.2f ms, max %6.2f ms (%d keys)\n", what, ms[ms.size() / 2], ms.back(),
              count);
}

// Where kvr7sim serves: "PTY <path>" on its standard output.
std::string startSimulator(const std::string& bin, pid_t* pid) {
  int out[2];
  if (pipe(out) != 0) return {};
  *pid = fork();
  if (*pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl((bin + "/kvr7sim").c_str(), "kvr7sim", "--pty", "--sim", "device=27C512", nullptr);
    _exit(127);
  }
  // Without this the parent would hold a write end itself, and the read below would never see the
  // end of the pipe if the simulator exited without a word.
  close(out[1]);
  std::string text;
  char ch = 0;
  while (read(out[0], &ch, 1) == 1 && ch != '\n') text += ch;
  close(out[0]);
  // "PTY /dev/pts/4" gives "/dev/pts/4"; any other first line gives an empty string, which main
  // takes as no simulator.
  return text.rfind("PTY ", 0) == 0 ? text.substr(4) : std::string();
}

// KVR7_SIM matters for the line "sim"; it names the same device that startSimulator passes to
// kvr7sim, which keeps the two runs comparable.
std::vector<std::string> environmentFor(const std::string& line) {
  return {"KVR7_COM1=" + line, "KVR7_SIM=device=27C512", "KVR7_CODEPAGE=utf-8", "TERM=xterm",
          "LANG=C.UTF-8"};
}

void runOn(const std::string& bin, const std::string& lineName, const std::string& line1,
           const std::string& line2, double seconds) {
  Child kvr7 = spawn({bin + "/kvr7"}, environmentFor(line1));
  Child kvr7c = spawn({bin + "/kvr7c"}, environmentFor(line2));
  // These texts show that each program has reached its menu or prompt, so start-up work stays out
  // of the figures.
  if (!waitFor(kvr7, "F10", 20000) || !waitFor(kvr7c, "KVR7C>", 20000)) {
    std::printf("%s: the programs did not start\n", lineName.c_str());
    stop(kvr7);
    stop(kvr7c);
    return;
  }
  settle(kvr7, 300);
  idle(("main menu, " + lineName).c_str(), kvr7, kvr7c, seconds);
  latency(("key to screen (Down), " + lineName).c_str(), kvr7, "\x1b[B", 30);
  latency(("key to echo at kvr7c's prompt, " + lineName).c_str(), kvr7c, "x", 30);
  type(kvr7c, "\x15");     // the line typed at the prompt is dropped again
  type(kvr7, "\x1b[15~");  // F5: the buffer editor
  settle(kvr7, 500);
  idle(("buffer editor, " + lineName).c_str(), kvr7, kvr7c, seconds);
  const int pages = 20;
  const Usage before = usageOf(kvr7.pid);
  const std::size_t bytesBefore = kvr7.bytes;
  const auto start = Clock::now();
  for (int i = 0; i < pages; ++i) {
    type(kvr7, "\x1b[6~");
    // An answered key costs at least two windows of 60 ms, one with output and one silent, so 20
    // pages take 2.4 s or more. The wall time printed is therefore no measure of drawing speed.
    settle(kvr7, 60);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const Usage after = usageOf(kvr7.pid);
  std::printf("%-34s %8.0f bytes, %6.2f ms CPU per PgDn (%d pages, %.1f s)\n",
              ("PgDn in the editor, " + lineName).c_str(),
              static_cast<double>(kvr7.bytes - bytesBefore) / pages,
              1000 * (after.cpuSeconds - before.cpuSeconds) / pages, pages, wall);
  stop(kvr7);
  stop(kvr7c);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  std::string bin = argc > 2 ? argv[2] : std::string(argv[0]);
  if (argc <= 2) bin = bin.substr(0, bin.rfind('/') == std::string::npos ? 0 : bin.rfind('/'));
  if (bin.empty()) bin = ".";
  // Line buffering shows each result as it is ready, even when the output goes to a pipe or file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("kvr7 and kvr7c side by side, %.0f s each, 80x25 pseudo-terminals\n", seconds);
  runOn(bin, "sim", "sim", "sim", seconds);
  pid_t sim1 = -1, sim2 = -1;
  const std::string pty1 = startSimulator(bin, &sim1);
  // One simulator for each program, since each opens its device exclusively.
  const std::string pty2 = startSimulator(bin, &sim2);
  if (!pty1.empty() && !pty2.empty()) runOn(bin, "pty line", pty1, pty2, seconds);
  for (const pid_t p : {sim1, sim2}) {
    // A simulator that was never forked still has pid -1, which kill would take as every process
    // it may signal.
    if (p > 0) {
      kill(p, SIGTERM);
      waitpid(p, nullptr, 0);
    }
  }
  return 0;
}
