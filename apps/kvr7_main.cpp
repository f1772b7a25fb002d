// kvr7, the full-screen controller: builds the PC, the resident window engine on the terminal,
// wires the chosen port and runs the frame with the screens of the main menu.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/kvr7_world.h"
#include "apps/port_wiring.h"
#include "apps/program_entry.h"
#include "apps/program_info.h"
#include "apps/program_options.h"
#include "engine/resident.h"
#include "engine/screen_display.h"
#include "engine/terminal_restore.h"
#include "features/menu_screens.h"
#include "link/link_startup.h"
#include "link/serial_port.h"
#include "link/wait_watch.h"
#include "messages/message_table.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/clock/clock.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos.h"
#include "platform/dos/printer.h"
#include "platform/dos/windows_check.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/standard_descriptors.h"
#include "screen/engine_client.h"
#include "screen/frame.h"
#include "screen/startup.h"

namespace {

// Writes nothing: the console when the program has no terminal.
class DiscardStream final : public kvr7::OutputStream {
 public:
  void write(std::string_view) override {}
};

int kvr7Main(int argc, char** argv) {
  using namespace kvr7;
  kvr7::ensureStandardDescriptors();
  if (auto status = answerInformationRequest(ProgramName::Kvr7, kVersionText, argc, argv))
    return *status;
  const ToolOptions tool =
      takeToolOptions(ProgramName::Kvr7, std::vector<std::string>(argv + 1, argv + argc));
  if (!tool.problem.empty()) {
    std::fprintf(stderr, "kvr7: %s\n", tool.problem.c_str());
    return 1;
  }
  signals::catchEndingSignals();
  ProcessEnvironment env;
  const OutputCodepage codepage = chooseOutputCodepage(env);
  FdOutputStream stdoutFd(kStandardOutput, codepage);
  FdOutputStream err(kStandardError, codepage);

  const int ttyFd = openTerminalForWriting();
  if (ttyFd < 0) {
    const std::string shown =
        std::string("kvr7: 端末がありません (/dev/tty: ") + std::strerror(errno) + ")";
    err.write(sjis(shown) + "\n");
    if (hintsWanted(env)) {
      if (const MessageHelp* help = findMessageHelp("kvr7", shown)) {
        err.write(hintLine("kvr7", *help) + "\n");
      }
    }
    return 1;
  }
  FdOutputStream con(ttyFd, codepage);

  RealClock clock;
  ScreenDisplayOptions displayOptions;
  const std::optional<std::string> escDelay = env.get("ESCDELAY");
  displayOptions.escDelayMs =
      escDelayFromEnvironment(escDelay ? escDelay->c_str() : nullptr, displayOptions.escDelayMs);
  if (const std::optional<std::string> frames = env.get("KVR7_FRAMES")) {
    displayOptions.frames = frameStyleFromName(*frames);
  }
  const std::unique_ptr<ScreenDisplay> display = makeScreenDisplay(clock, displayOptions);
  ScreenDisplay& renderer = *display;
  // A terminal that cannot show the screen is refused before anything starts; one that can is
  // held raw from now on, so that nothing typed is echoed or left for the shell.
  if (!renderer.usable()) {
    err.write("kvr7: " + renderer.error() + "\n");
    closeDescriptor(ttyFd);
    return 1;
  }
  renderer.holdKeyboard();
  // SIGTERM or SIGHUP: the next look for a key, once the operation is broken off, ends the run.
  std::function<void(int)> endBySignal;
  EndingKeyboard keyboard(renderer, [&endBySignal](int sig) { endBySignal(sig); });
  // Standard output appears on the engine's screen while it draws (the title of the main
  // screen), and goes to the terminal as usual otherwise.
  Kvr7World world({env, clock, keyboard, renderer, stdoutFd, err, con, installedDataDirectory()});
  Link& link = world.link;
  PortWiring ports(env, clock, err, tool.port, world.pc);
  std::optional<std::string> limitProblem;
  link.watch.waitLimitUs = waitLimitSeconds(env, true, &limitProblem) * 1'000'000u;
  if (limitProblem) err.write("kvr7: " + *limitProblem + "\n");
  for (const std::string& problem : world.dos.configurationProblems()) {
    err.write(sjis(problem) + "\n");
  }
  ResidentEngine& resident = world.resident;
  Frame& frame = world.frame;
  frame.terminal.tone = [&renderer] { renderer.beep(); };
  frame.terminal.consoleCursor = [&resident] {
    WindowEngine* engine = resident.engine();
    if (engine == nullptr) return ConsoleCursor{};
    const ScreenCursor c = engine->consoleCursor();
    return ConsoleCursor{static_cast<std::uint16_t>(c.column), static_cast<std::uint16_t>(c.row)};
  };
  frame.terminal.moveConsoleCursor = [&resident](ConsoleCursor c) {
    if (WindowEngine* engine = resident.engine()) engine->setConsoleCursor(c.row, c.column);
  };
  frame.terminal.releaseTerminal = [&renderer] { renderer.releaseKeyboard(); };
  frame.terminal.retakeTerminal = [&renderer] { renderer.holdKeyboard(); };
  // A SIGINT (kill -INT) ends the program as F10 at the main menu does; Ctrl-C typed is a key.
  frame.terminal.quitRequested = [] {
    if (!interruptRequested()) return false;
    clearInterruptRequest();
    return true;
  };
  frame.terminal.clearConsole = [&renderer] { renderer.clearConsole(); };

  StartupParts parts{env, world.client, {}, {}, {}, {}};
  const WindowsCheck windows = WindowsCheck::fromEnvironment(env);
  parts.windowsCheck = [&windows] { return windows.multiplex1600(); };
  parts.wirePort = [&ports](int port) { return ports.wire(port); };
  parts.describeSilentPort = [&ports, &link](const SilentPort& asked) {
    return ports.describeSilent(asked, link);
  };
  // A line whose device went away is named in the result box in English, with what is tried.
  frame.terminal.lineNotice = [&ports, &env]() -> std::vector<std::string> {
    if (!hintsWanted(env)) return {};
    return ports.goneNotice();
  };
  addFeatureScreens(parts.functions, world.state);

  // After the screen is gone: the wait limit that broke an operation off, and each symbolic link
  // a dialog did not follow (the dialog said only that the file could not be used).
  const auto nameLimit = [&link, &err, &world] {
    if (link.watch.limitReached) err.write(waitLimitNotice("kvr7", link.watch.waitLimitUs) + "\n");
    for (const std::string& refusal : world.dos.takeLinkRefusals()) {
      err.write(sjis("kvr7: " + refusal) + "\n");
    }
  };
  // The shutdown of a normal end, from wherever the program looked for a key.
  endBySignal = [&](int sig) {
    if (frame.terminal.moveConsoleCursor) frame.terminal.moveConsoleCursor(frame.savedCursor);
    screenClose(world.screen);
    if (link.port.open) {
      shutdownLink(link);
      closeSerialPort(link);
    }
    world.shell.run("we /d");
    renderer.close();
    ports.release();
    nameLimit();
    err.flush();
    std::exit(128 + sig);
  };

  const int status = runKvr7(frame, parts, tool.rest);
  // A line that failed for good (an unplugged adapter, a server gone) is named with the reason,
  // after the link's own report of the failure.
  if (const std::string failure = ports.failureText(); !failure.empty()) err.write(failure + "\n");
  nameLimit();
  ports.release();
  closeDescriptor(ttyFd);
  // A signal that came while the start was failing ends the run as the signal does.
  if (const int sig = signals::endingSignal(); sig != 0) return 128 + sig;
  return status;
}

}  // namespace

KVR7_PROGRAM_ENTRY(kvr7Main)
