// Everything kvr7c needs while it runs, owned by its main and passed to every command.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/controller_state.h"
#include "cli/line_input.h"
#include "cli/messages.h"
#include "link/serial_port.h"
#include "link/silent_port.h"
#include "platform/base/environment.h"
#include "platform/base/status.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"

namespace kvr7 {

// Where the next command comes from.  Outside Interactive no question is asked and the first
// failing command ends the run.
enum class RunMode { Interactive = 0, CommandLine = 1, ResponseFile = 2 };

// The argument fields of the command being executed: up to four slots of 79 characters.
struct ArgumentFields {
  static constexpr std::size_t kSlots = 4;
  static constexpr std::size_t kSlotLength = 79;
  std::array<std::string, kSlots> slot;
  // True when the field was longer than its slot.  Only its first kSlotLength characters are
  // kept, so a command must not use such a field as it stands (a name would name another file).
  std::array<bool, kSlots> cut{};
};

struct Options {
  bool useSecondPort = false;
  std::uint16_t baudRate = 9600;
  std::string responseFileName;  // "" when none was named
};

inline constexpr std::size_t kResponseFileNameLength = 127;
inline constexpr std::size_t kCommandLength = 128;  // characters of a command line, without "\n"

// The response file while it is read.
struct ResponseFile {
  std::unique_ptr<DosFile> file;
  bool opened = false;  // the first read has opened it (it is read once)
};

// The program's own arguments while they are taken as commands.
struct CommandArguments {
  std::vector<std::string> list;              // the arguments after the program name
  std::size_t next = 0;                       // the next one to take in CommandLine mode
  RunMode returnMode = RunMode::Interactive;  // the mode after the last argument
};

struct Controller {
  Controller(Link& linkRef, Console& consoleRef, Dos& dosRef, CommandInterpreter& shellRef,
             LineInput& inputRef, const Environment& envRef)
      : link(linkRef),
        console(consoleRef),
        dos(dosRef),
        shell(shellRef),
        input(inputRef),
        env(envRef) {}

  Link& link;
  Console& console;
  Dos& dos;
  CommandInterpreter& shell;
  LineInput& input;  // standard input
  const Environment& env;
  // Wires COM port 1 or 2 to its line; else the reason "<device>: <reason>".
  std::function<Status<void>(int port)> wirePort;
  // The controlling terminal's keyboard, or nullptr when there is none.  It is put back as found
  // while a DOS shell runs.
  TerminalKeyboard* terminal = nullptr;
  // False when no key can ever be pressed (no controlling terminal): a pause then does not wait.
  bool keyboardPresent = true;
  // Makes Ctrl-C and Ctrl-Break harmless once the programmer is on line (may be empty).
  std::function<void()> ignoreBreak;
  // The English line naming the port after a communication error ("COM1 (/dev/ttyUSB0, 9600
  // baud): no answer ..."), at the speed of the options.  Empty, or giving "", when the port is
  // not known.
  SilentPortDescriber describeSilentPort;

  ControllerState state;
  RunMode mode = RunMode::Interactive;
  ArgumentFields fields;
  CriticalErrorState critical;
  Options options;
  ResponseFile response;
  CommandArguments arguments;
};

inline bool interactive(const Controller& c) {
  return c.mode == RunMode::Interactive;
}

// The report of a command's result (reportResult), after the progress shown apart is cleared,
// followed by its English line when hints are wanted (report_hints.h).
void report(Controller& c, ResultCode result);

// "WAIT\r" on the console: where standard output shows when it is a terminal, else on the
// controlling terminal, so that it shows even when standard output is redirected.
inline void showWait(Controller& c) {
  c.console.con.write("WAIT\r");
}

}  // namespace kvr7
