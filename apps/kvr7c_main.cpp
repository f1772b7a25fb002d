// kvr7c, the command-line controller: builds the PC, wires the chosen port and runs the
// controller on standard input and output.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/port_wiring.h"
#include "apps/program_entry.h"
#include "apps/program_info.h"
#include "apps/program_options.h"
#include "cli/command_loop.h"
#include "cli/device_listing.h"
#include "cli/line_input.h"
#include "cli/prompt_editor.h"
#include "link/serial_port.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/clock/clock.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/standard_descriptors.h"
#include "screen/data_directory.h"

namespace {

int kvr7cMain(int argc, char** argv) {
  using namespace kvr7;
  kvr7::ensureStandardDescriptors();
  if (auto status = answerInformationRequest(ProgramName::Kvr7c, toolsVersion(), argc, argv))
    return *status;
  const ToolOptions tool =
      takeToolOptions(ProgramName::Kvr7c, std::vector<std::string>(argv + 1, argv + argc));
  if (!tool.problem.empty()) {
    std::fprintf(stderr, "kvr7c: %s\n", tool.problem.c_str());
    return 1;
  }
  signals::catchEndingSignals();
  ProcessEnvironment env;
  const OutputCodepage codepage = chooseOutputCodepage(env);
  FdOutputStream stdoutFd(kStandardOutput, codepage);
  FdOutputStream err(kStandardError, codepage);
  const bool utf8 = codepage == OutputCodepage::Utf8;
  const bool utf8Arguments = argumentsAreUtf8(codepage);
  if (tool.listDevices) {
    // The installed catalogue is found as kvr7 finds it; no line, terminal or keyboard is used.
    Dos catalogueDos(env, installedDataDirectory());
    return listDevices(catalogueDos, stdoutFd, err,
                       utf8Arguments ? sjis(tool.devicePattern) : tool.devicePattern);
  }
  // The column of standard output is kept for the line editor at the prompt.
  ColumnTrackingStream out(stdoutFd);
  // The texts overwritten in place (progress) show on standard output when it is a terminal,
  // else on the controlling terminal, else nowhere.
  const bool outIsTerminal = isTerminal(kStandardOutput);
  const int ttyFd = outIsTerminal ? -1 : openTerminalForWriting();
  std::unique_ptr<OutputStream> ttyFdStream;
  std::unique_ptr<ColumnTrackingStream> tty;
  if (ttyFd >= 0) {
    ttyFdStream = std::make_unique<FdOutputStream>(ttyFd, codepage);
    tty = std::make_unique<ColumnTrackingStream>(*ttyFdStream);
  }
  ColumnTrackingStream* shown = outIsTerminal ? &out : tty.get();  // what the terminal shows
  ProgressStream progress(shown, !outIsTerminal);
  Console console{out, err, progress};

  RealClock clock;
  std::unique_ptr<TerminalKeyboard> terminal = TerminalKeyboard::open(clock);
  NoKeyboard noKeyboard;
  // SIGTERM or SIGHUP at the prompt or a pause (an operation that runs breaks off first, and the
  // command loop ends the run after it) ends the run as soon as a key is looked for.
  std::function<void(int)> endBySignal;
  EndingKeyboard keyboard(terminal ? static_cast<Keyboard&>(*terminal) : noKeyboard,
                          [&endBySignal](int sig) { endBySignal(sig); });
  Pc pc(clock, keyboard);
  PortWiring ports(env, clock, err, tool.port, pc);
  Link link(pc, kKvr7cProfile);
  Dos dos(env, "");
  for (const std::string& problem : dos.configurationProblems()) err.write(sjis(problem) + "\n");
  CommandInterpreter shell(env);
  // Standard input off a terminal is read line by line as it comes; text comes in in the
  // terminal's encoding, as it goes out.
  FdLineInput typed(kStandardInput, nullptr);
  Utf8LineInput converted(typed);
  // Typed at the keyboard's own terminal, lines are edited in place (and come out in CP932).
  const bool typing = isTerminal(kStandardInput) && terminal != nullptr && shown != nullptr;
  std::unique_ptr<PromptEditor> editor;
  if (typing) {
    editor = std::make_unique<PromptEditor>(
        PromptTerminal{keyboard, clock, *shown, [shown] { return shown->column(); },
                       [] { return terminalColumns(kStandardInput); },
                       utf8 && !terminal->typesCp932(), [shown] { return shown->lineText(); }});
  }
  LineInput& input = editor ? static_cast<LineInput&>(*editor)
                     : utf8 ? static_cast<LineInput&>(converted)
                            : static_cast<LineInput&>(typed);

  Controller controller(link, console, dos, shell, input, env);
  controller.wirePort = [&ports](int port) { return ports.wire(port); };
  controller.describeSilentPort = [&ports, &link](const SilentPort& asked) {
    return ports.describeSilent(asked, link);
  };
  endBySignal = [&](int sig) {
    closeSerialPort(link);
    out.flush();
    err.flush();
    ports.release();
    if (terminal) terminal->suspend();  // the terminal's settings as found
    std::exit(128 + sig);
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
  for (const std::string& argument : tool.rest)
    arguments.push_back(utf8Arguments ? sjis(argument) : argument);
  const int status = runKvr7c(controller, arguments);
  // A line that failed for good (an unplugged adapter, a server gone) is named with the reason,
  // after the link's own report of the failure.
  if (const std::string failure = ports.failureText(); !failure.empty()) err.write(failure + "\n");
  ports.release();
  if (ttyFd >= 0) closeDescriptor(ttyFd);
  return status;
}

}  // namespace

KVR7_PROGRAM_ENTRY(kvr7cMain)
