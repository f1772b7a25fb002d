/*
 * Builds the help and version texts and prints one of them when the arguments ask for it.
 * answerInformationRequest scans the arguments from the left, gets the text from usageText or from
 * the program's name and version, and hands it to printAnswer, whose result is the exit status. An
 * empty result tells the caller to go on. The kvr7c and kvr7 texts are joined at run time, because
 * the help on --port and the default wiring come from functions; the kvr7sim text is a plain
 * constant.
 */
#include "apps/program_info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/line_kinds.h"

namespace kvr7 {
namespace {

// kvr7c's and kvr7's usage: a head, the --port option (the kinds of line) and the rest.
constexpr const char* kKvr7cUsageHead =
    "usage: kvr7c [--port=WIRING] [-P] [-Sn] [@FILE] [COMMAND]...\n"
    "       kvr7c --devices [PATTERN]\n"
    "The command-line controller of the Kavrin-7 device programmer.\n";
// Ends in the middle of a sentence: defaultWiringSentence supplies the words after "unset,", and
// the tail goes on from its full stop.
constexpr const char* kKvr7cUsageRest =
    "  -P             use the second serial port (COM2, wired by KVR7_COM2)\n"
    "  -Sn            line speed n: 4800, 9600 (default), 19200 or 38400\n"
    "  @FILE          run the commands of the response file FILE, one a line (';' comments)\n"
    "  COMMAND        run this command, one an argument, e.g.  T0D  LHDATA.HEX  P  Q\n"
    "                 (without commands or a response file: the prompt KVR7C>)\n"
    "  --devices [PATTERN]\n"
    "                 list the parts of KVR7.DEV with the code for T; PATTERN is a shell\n"
    "                 wildcard over the part or maker name, e.g. '27C*'\n"
    "  --help, -h, -?  show this help and exit\n"
    "  --version      show the version and exit\n"
    "Commands: T BS BT C D M B W R P V E LH LS LB SH SS SB K Z ! ? Q ('?' lists them).\n"
    "Without --port, KVR7_COM1 wires COM1 (KVR7_COM2 COM2) in the same words; unset,\n";
// After the default wiring of the ports.
constexpr const char* kKvr7cUsageTail =
    "\n"
    "Exit status: 0 after Q; 1 after a failed start, or a failed command outside the prompt.\n"
    "See kvr7c(1).\n";

constexpr const char* kKvr7UsageHead =
    "usage: kvr7 [--port=WIRING] [-P] [-Sn]\n"
    "The full-screen controller of the Kavrin-7 device programmer (terminal of 80x25 or more).\n";
// Here the join falls inside a line: the text ends in a blank without a line break, the wiring
// sentence follows, and the tail opens with two blanks to go on in the same line.
constexpr const char* kKvr7UsageRest =
    "  -P             use the second serial port (COM2, wired by KVR7_COM2)\n"
    "  -Sn            start line speed n: 4800, 9600 (default), 19200 or 38400\n"
    "  --help, -h, -?  show this help and exit\n"
    "  --version      show the version and exit\n"
    "Other arguments are ignored.  Without --port, KVR7_COM1 wires COM1 (KVR7_COM2 COM2) in\n"
    "the same words; unset, ";
// After the default wiring of the ports.
constexpr const char* kKvr7UsageTail =
    "  KVR7.DEV, KVR7.HLP and\n"
    "KVR7.SET are looked for in the current directory, then PATH, then the installed data\n"
    "directory (share/kvr7 beside bin/).\n"
    "Exit status: 0 after a normal end, 1 after a failed start.\n"
    "See kvr7(1).\n";

constexpr const char* kKvr7simUsage =
    "usage: kvr7sim --pty [--link PATH] [--sim OPTIONS] [--trace FILE] [--log FILE]\n"
    "       kvr7sim --tcp HOST:PORT [--sim OPTIONS] [--trace FILE] [--log FILE]\n"
    "Serves the simulated programmer until SIGTERM or SIGINT.\n"
    "  --pty            on a new pseudo-terminal; prints \"PTY <slave path>\"\n"
    "  --link PATH      also makes PATH a symbolic link to the slave\n"
    "  --tcp HOST:PORT  on a TCP port (port 0: any; IPv6 as [::1]:PORT), one connection\n"
    "                   at a time (another is closed at once); prints \"TCP <host>:<port>\"\n"
    "  --sim OPTIONS    simulator options (default: $KVR7_SIM), e.g.\n"
    "                   device=27C256,rom=1.20,timing=realistic,fault=silence@5,seed=7\n"
    "  --trace FILE     writes every byte of the line with its time, and the line's\n"
    "                   speed and flow changes, to FILE (default: $KVR7_TRACE)\n"
    "  --log FILE       writes every command line received to FILE, one a line\n"
    "  --help, -h       show this help and exit\n"
    "  --version        show the version and exit\n"
    "See kvr7sim(1).\n";

// "COM1 is /dev/ttyS0 and COM2 /dev/ttyS1.": what the ports are wired to when nothing names a
// line.
std::string defaultWiringSentence() {
  return "COM1 is " + defaultWiring(1) + " and COM2 " + defaultWiring(2) + ".";
}

const char* programText(ProgramName program) {
  switch (program) {
    case ProgramName::Kvr7c:
      return "kvr7c";
    case ProgramName::Kvr7:
      return "kvr7";
    // Breaks to the return below, so that the function returns on every path; with no default
    // label, a compiler can warn when a new ProgramName is not handled.
    case ProgramName::Kvr7sim:
      break;
  }
  return "kvr7sim";
}

// Cuts blanks only, not tabs or line breaks, and returns a view into the caller's text, which has
// to outlive it: " 1.05" gives "1.05", and a text of blanks alone gives an empty view.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// -h, -H and -? (an option letter H or ?, whatever follows it) ask kvr7c and kvr7 for help, as
// --help does; every other letter keeps the programs' own rules.  (kvr7sim reads its -h itself.)
bool asksForHelp(ProgramName program, std::string_view argument) {
  if (program == ProgramName::Kvr7sim) return false;
  // The length test guards argument[1]: a lone "-" ends here. "--help" does not match below, its
  // second character being "-"; the caller compares it whole.
  if (argument.size() < 2 || argument[0] != '-') return false;
  return argument[1] == 'h' || argument[1] == 'H' || argument[1] == '?';
}

int printAnswer(ProgramName program, const std::string& text) {
  // stdout may be buffered, so a full disk can show only at the flush; status 0 needs both calls
  // to succeed.
  const bool written = std::fputs(text.c_str(), stdout) >= 0;
  if (std::fflush(stdout) == 0 && written) return 0;
  std::fprintf(stderr, "%s: standard output: %s\n", programText(program), std::strerror(errno));
  return 1;
}

}  // namespace

const char* toolsVersion() {
  return KVR7_VERSION;
}

const char* usageText(ProgramName program) {
  // Built once, at the first call, and static so that the returned c_str() stays valid after the
  // function returns. Both texts are built whichever program asks.
  static const std::string kvr7c = kKvr7cUsageHead + portOptionHelp() + kKvr7cUsageRest +
                                   defaultWiringSentence() + kKvr7cUsageTail;
  static const std::string kvr7 =
      kKvr7UsageHead + portOptionHelp() + kKvr7UsageRest + defaultWiringSentence() + kKvr7UsageTail;
  switch (program) {
    case ProgramName::Kvr7c:
      return kvr7c.c_str();
    case ProgramName::Kvr7:
      return kvr7.c_str();
    case ProgramName::Kvr7sim:
      break;
  }
  return kKvr7simUsage;
}

std::optional<int> answerInformationRequest(ProgramName program, std::string_view version, int argc,
                                            const char* const* argv) {
  // Starts at 1 to pass over the program name. The first match ends the scan: "kvr7c -P --version
  // --help" prints the version, and so does "kvr7sim -h --version", since asksForHelp refuses
  // kvr7sim's -h.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || asksForHelp(program, argument))
      return printAnswer(program, usageText(program));
    if (argument == "--version") {
      return printAnswer(
          program, std::string(programText(program)) + " " + std::string(trimmed(version)) + "\n");
    }
  }
  return std::nullopt;
}

}  // namespace kvr7
