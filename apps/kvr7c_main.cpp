// kvr7c, the command-line controller: builds the PC, wires the chosen port and runs the
// controller on standard input and output.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/line_wiring.h"
#include "apps/program_info.h"
#include "cli/command_loop.h"
#include "cli/line_input.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/environment.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/signals.h"

namespace {

// Writes nothing: the console when the program has no terminal.
class DiscardStream final : public kvr7::OutputStream {
 public:
  void write(std::string_view) override {}
};

}  // namespace

int main(int argc, char** argv) {
  using namespace kvr7;
  if (auto status = answerInformationRequest(ProgramName::Kvr7c, toolsVersion(), argc, argv))
    return *status;
  signals::catchEndingSignals();
  ProcessEnvironment env;
  const OutputCodepage codepage = chooseOutputCodepage(env);
  FdOutputStream out(STDOUT_FILENO, codepage);
  FdOutputStream err(STDERR_FILENO, codepage);
  const int ttyFd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  std::unique_ptr<OutputStream> con;
  if (ttyFd >= 0) {
    con = std::make_unique<FdOutputStream>(ttyFd, codepage);
  } else {
    con = std::make_unique<DiscardStream>();
  }
  Console console{out, err, *con};

  RealClock clock;
  std::unique_ptr<Line> line;  // outlives the PC it is wired to
  int linePort = 0;
  std::unique_ptr<TerminalKeyboard> terminal = TerminalKeyboard::open(clock);
  NoKeyboard noKeyboard;
  Keyboard& keyboard = terminal ? static_cast<Keyboard&>(*terminal) : noKeyboard;
  Pc pc(clock, keyboard);
  Link link(pc, Program::Kvr7c);
  Dos dos(env, "");
  for (const std::string& problem : dos.configurationProblems()) err.write(sjis(problem) + "\n");
  CommandInterpreter shell(env);
  // Standard input read from the keyboard's own terminal is read with the terminal as found.
  FdLineInput typed(STDIN_FILENO, ::isatty(STDIN_FILENO) ? terminal.get() : nullptr);
  // Text comes in in the terminal's encoding, as it goes out.
  Utf8LineInput converted(typed);
  const bool utf8 = codepage == OutputCodepage::Utf8;
  LineInput& input = utf8 ? static_cast<LineInput&>(converted) : typed;

  Controller controller(link, console, dos, shell, input, env);
  controller.wirePort = [&](int port) {
    WiredLine wired = wireLine(port, env, clock);
    if (!wired.line)
      return wired.error.empty() ? wired.description + ": cannot be opened" : wired.error;
    if (!wired.notice.empty()) err.write(format("COM%d: ", port) + wired.notice + "\n");
    line = std::move(wired.line);
    linePort = port;
    pc.wireCom(port, line.get());
    return std::string();
  };
  controller.terminal = terminal.get();
  controller.keyboardPresent = terminal != nullptr;
  // Once the programmer is on line Ctrl-C breaks off what waits for it, as ESC does, and is
  // ignored elsewhere.
  controller.ignoreBreak = [] { signals::catchInterrupt(); };
  link.watch.interruptIsEscape = true;
  std::optional<std::string> limitProblem;
  link.watch.waitLimitUs = waitLimitSeconds(env, terminal != nullptr, &limitProblem) * 1'000'000u;
  if (limitProblem) err.write("kvr7c: " + *limitProblem + "\n");

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(utf8 ? sjis(argv[i]) : std::string(argv[i]));
  const int status = runKvr7c(controller, arguments);
  // A line that failed for good (an unplugged adapter, a server gone) is named with the reason,
  // after the link's own report of the failure.
  if (line && line->failed()) err.write(format("COM%d: ", linePort) + line->failure() + "\n");
  pc.wireCom(1, nullptr);
  pc.wireCom(2, nullptr);
  if (ttyFd >= 0) ::close(ttyFd);
  return status;
}
