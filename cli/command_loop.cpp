#include "cli/command_loop.h"

#include "cli/buffer_commands.h"
#include "cli/device_commands.h"
#include "cli/file_commands.h"
#include "cli/report_hints.h"
#include "cli/system_commands.h"
#include "link/exchange.h"
#include "link/link_startup.h"
#include "link/wait_watch.h"
#include "platform/terminal/signals.h"

namespace kvr7 {

namespace {

constexpr const char* kVersion = "1.02";
// The buffer of one response-file read: kCommandLength characters, the line end and a zero.
constexpr int kResponseLineLimit = static_cast<int>(kCommandLength) + 2;

char upper(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

bool isOption(const std::string& argument) {
  return !argument.empty() && (argument.front() == '-' || argument.front() == '@');
}

bool parseBaudRate(std::string_view digits, std::uint16_t& rate) {
  if (digits.empty() || digits.size() > 5) return false;
  unsigned long value = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + static_cast<unsigned long>(ch - '0');
  }
  if (value != 4800 && value != 9600 && value != 19200 && value != 38400) return false;
  rate = static_cast<std::uint16_t>(value);
  return true;
}

// A response file is named once it can be opened for reading; a name longer than the DOS limit
// would name another file, so it counts as one that cannot be opened.
// A response file may be a stream a shell hands over (a pipe, /dev/stdin).
bool responseFileReadable(Controller& c, const std::string& name) {
  if (name.empty() || name.size() > kResponseFileNameLength) return false;
  return c.dos.open(name, FileMode::ReadText, nullptr, Accept::Streams) != nullptr;
}

// One line of the response file, read up to its line end or kResponseLineLimit - 1 bytes,
// whichever comes first: a line that never ends (a device without line ends) is never read
// further than that.  The line's text ends at a NUL byte, as a C string does, but its length
// counts every byte read.  False at the end of the file.
bool readResponseLine(DosFile& file, std::string& line, std::size_t& bytesRead) {
  line.clear();
  bytesRead = 0;
  bool cut = false;
  while (bytesRead + 1 < static_cast<std::size_t>(kResponseLineLimit)) {
    const int byte = file.getByte();
    if (byte < 0) break;
    ++bytesRead;
    if (byte == '\0') cut = true;
    if (!cut) line.push_back(static_cast<char>(byte));
    if (byte == '\n') {
      if (cut) line.push_back('\n');
      break;
    }
  }
  return bytesRead > 0;
}

// Turns one line of the response file into a command: "" when it holds none (empty or comment).
std::string commandOfLine(std::string_view line) {
  for (char ch : line) {
    if (ch == '\n' || ch == ';') return {};
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) break;
  }
  std::string_view text = line.substr(0, line.find_first_of(";\n"));
  std::string command(text);
  command.push_back('\n');
  return command;
}

// What one look at the source of commands gave.
enum class Take { Command, PassOver, TooLong, Exhausted };

// The next argument in CommandLine mode.
Take nextArgumentCommand(Controller& c, std::string& commandText) {
  CommandArguments& args = c.arguments;
  if (args.next >= args.list.size()) return Take::Exhausted;
  const std::string& argument = args.list[args.next++];
  if (isOption(argument)) return Take::PassOver;
  if (argument.size() > kCommandLength) return Take::TooLong;
  commandText = argument + "\n";
  return Take::Command;
}

// The next line typed at the prompt; Exhausted at the end of standard input.
Take nextTypedCommand(Controller& c, std::string& commandText) {
  c.console.out.write("KVR7C>");
  c.console.out.flush();
  std::string line;
  if (!c.input.readCommandLine(line)) return Take::Exhausted;
  if (line.size() > kCommandLength) return Take::TooLong;
  commandText = line + "\n";
  return Take::Command;
}

// Between commands: drop waiting keys, let the programmer settle, drop what it still sent.
void settleAfterCommand(Controller& c) {
  flushKeyboard(c.link);
  signals::dropInterrupt();  // a Ctrl-C after the command's last wait breaks nothing off
  c.link.pc.clock().waitMs(200);
  flushInput(c.link);
}

int finish(Controller& c, int status) {
  closeSerialPort(c.link);
  c.console.out.flush();
  return status;
}

// Runs one pass of the command loop: kGoOn, kQuit or kStopRun.
int commandPass(Controller& c) {
  std::string commandText;
  Take take = Take::Command;
  switch (c.mode) {
    case RunMode::Interactive:
      take = nextTypedCommand(c, commandText);
      if (take == Take::Exhausted) {
        // The end of standard input ends the program as Q does.
        c.console.out.write("\n");
        return kQuit;
      }
      break;
    case RunMode::CommandLine:
      take = nextArgumentCommand(c, commandText);
      if (take == Take::Exhausted) {
        c.mode = c.arguments.returnMode;
        return kGoOn;
      }
      break;
    case RunMode::ResponseFile: {
      const int got = readResponseCommand(c, commandText);
      if (got == 1) return kStopRun;
      if (got == 3) {
        // The DOS words for the failure, when a device condition caused it.
        if (c.critical.flag) report(c, result::kFileError);
        return kStopRun;
      }
      if (got == 2) {
        c.mode = RunMode::Interactive;
        return kGoOn;
      }
      if (commandText.empty()) take = Take::TooLong;
      break;
    }
  }
  if (take == Take::PassOver) return kGoOn;
  if (take == Take::TooLong) {
    report(c, result::kCommandError);
    return interactive(c) ? kGoOn : kStopRun;
  }
  const int outcome = executeCommand(c, commandText);
  settleAfterCommand(c);
  return outcome;
}

ResultCode dispatch(Controller& c, char letter, std::string_view rest) {
  const char second = rest.empty() ? '\0' : upper(rest.front());
  switch (letter) {
    case 'B':
      if (second == 'S') return bufferStartCommand(c, rest.substr(1));
      if (second == 'T') return bufferTypeCommand(c, rest.substr(1));
      return blankCheckCommand(c, rest);
    case 'C':
      return bufferClearCommand(c);
    case 'D':
      return dumpCommand(c, rest);
    case 'E':
      return eraseCommand(c, rest);
    case 'L':
      return loadCommand(c, rest);
    case 'M':
      return moveCommand(c, rest);
    case 'P':
    case 'R':
    case 'V':
    case 'W':
      return deviceOperationCommand(c, letter, rest);
    case 'S':
      return saveCommand(c, rest);
    case 'T':
      return deviceSelectCommand(c, rest);
    default:
      return result::kCommandError;
  }
}

int outcomeOf(const Controller& c, ResultCode result) {
  if (result == result::kOk || result == result::kReported) return kGoOn;
  return interactive(c) ? kGoOn : kStopRun;
}

}  // namespace

bool parseOptions(Controller& c, const std::vector<std::string>& arguments) {
  c.options.baudRate = 9600;
  for (const std::string& argument : arguments) {
    if (argument.empty()) continue;
    if (argument.front() == '@') {
      const std::string name = argument.substr(1);
      if (!responseFileReadable(c, name)) {
        printError(c.console, messageText(MessageId::CliResponseFile) + "\n");
        explainMessage(c, MessageId::CliResponseFile);
        return false;
      }
      c.options.responseFileName = name;
      c.mode = RunMode::ResponseFile;
    } else if (argument.front() == '-') {
      const char letter = argument.size() > 1 ? upper(argument[1]) : '\0';
      if (letter == 'P') {
        c.options.useSecondPort = true;
      } else if (letter == 'S') {
        if (!parseBaudRate(std::string_view(argument).substr(2), c.options.baudRate)) {
          printError(c.console, messageText(MessageId::CliBaudRate) + "\n");
          explainMessage(c, MessageId::CliBaudRate);
          return false;
        }
      }
    }
  }
  return true;
}

int countCommandArguments(const std::vector<std::string>& arguments) {
  int count = 0;
  for (const std::string& argument : arguments) {
    if (!isOption(argument)) ++count;
  }
  return count;
}

int readResponseCommand(Controller& c, std::string& commandText) {
  ResponseFile& rf = c.response;
  if (!rf.opened) {
    rf.opened = true;
    rf.file = c.dos.open(c.options.responseFileName, FileMode::ReadText, nullptr, Accept::Streams);
  }
  if (!rf.file) return 1;
  std::string line;
  std::size_t bytesRead = 0;
  for (;;) {
    if (!readResponseLine(*rf.file, line, bytesRead)) {
      // A file that could not be read to its end is no finished job: the commands after the
      // failure would be lost without a word, so it ends the run as an unreadable file does.
      const bool failed = rf.file->hasError();
      rf.file->close();
      rf.file.reset();
      return failed ? 3 : 2;
    }
    const bool complete = !line.empty() && line.back() == '\n';
    if (!complete && bytesRead > kCommandLength) {
      // Too long: no command.  It ends the run, so the rest of the line is not read.
      commandText.clear();
      return 0;
    }
    if (!complete) line.push_back('\n');
    commandText = commandOfLine(line);
    if (!commandText.empty()) return 0;
  }
}

int executeCommand(Controller& c, std::string_view commandText) {
  std::size_t i = 0;
  while (i < commandText.size() && static_cast<unsigned char>(commandText[i]) <= 0x20) ++i;
  const bool blank = i >= commandText.size();
  // A line of blanks typed at the prompt does nothing: the prompt comes again.  Elsewhere (an
  // empty program argument) it names no command and is a command error like any unknown letter.
  if (blank && interactive(c)) return kGoOn;
  const char letter = blank ? '\0' : upper(commandText[i]);
  const std::string_view rest = blank ? std::string_view("\n") : commandText.substr(i + 1);
  ResultCode result = result::kOk;
  switch (letter) {
    case 'K':
      result = pauseCommand(c, rest);
      report(c, result);
      return outcomeOf(c, result);
    case 'Z':
      result = buzzerCommand(c);
      report(c, result);
      return outcomeOf(c, result);
    case '!':
      runDosShell(c);
      return kGoOn;
    case '?':
      showCommandList(c);
      return kGoOn;
    case 'Q':
      return kQuit;
    default:
      break;
  }
  // A line whose device went away (an adapter pulled out and plugged in again) is opened again
  // for each command; until it opens, the command fails at once.
  reopenFailedLine(c.link);
  setRts(c.link, 1);
  c.link.pc.clock().waitMs(100);
  flushInput(c.link);
  result = dispatch(c, letter, rest);
  report(c, result);
  return outcomeOf(c, result);
}

void showBanner(Controller& c) {
  c.console.out.write(format("Kavrin-7 Controler V%s", kVersion));
  c.console.out.write("  (kvr7 tools for Linux)\n");
}

int runKvr7c(Controller& c, const std::vector<std::string>& arguments) {
  c.mode = RunMode::Interactive;
  if (!parseOptions(c, arguments)) return 1;
  const int port = choosePortNumber(c.options.useSecondPort, c.env);
  const Status<void> wired = c.wirePort ? c.wirePort(port) : Status<void>();
  if (!wired) {
    const std::string& wiringError = wired.reason();
    // A line that cannot be opened ends the program as a programmer that does not answer does,
    // without waiting out the time-out first.
    c.console.err.write(sjis(wiringError) + "\n");
    showBanner(c);
    // The line above says in English what is wrong with the port.
    reportResult(c.console, c.state, c.critical, result::kReceiveFailed);
    return finish(c, 1);
  }
  startLink(c.link, c.options.useSecondPort, c.env, c.options.baudRate);
  c.dos.setCriticalErrorHandler([&c](int code) { return onCriticalError(c.critical, code); });
  showBanner(c);
  c.console.out.flush();
  const ResultCode greeting = greetIntoState(c.link, c.state, c.console.con);
  if (greeting != result::kOk) {
    closeSerialPort(c.link);
    reportWithHint(c, greeting, true);
    c.console.out.flush();
    const int sig = signals::endingSignal();
    return sig != 0 ? 128 + sig : 1;
  }
  c.console.con.clearProgress();
  c.console.out.write(format("SYSTEM ROM ver%s\n", c.state.romVersion.c_str()));
  if (c.ignoreBreak) c.ignoreBreak();
  c.arguments.list = arguments;
  c.arguments.next = 0;
  if (countCommandArguments(arguments) > 0) {
    c.arguments.returnMode = c.mode;
    c.mode = RunMode::CommandLine;
  }
  if (interactive(c)) showCommandList(c);
  for (;;) {
    signals::dropInterrupt();  // Ctrl-C at the prompt or between commands does nothing
    const int outcome = commandPass(c);
    // SIGTERM or SIGHUP: the command has broken off what it ran and closed its files.
    if (const int sig = signals::endingSignal(); sig != 0) return finish(c, 128 + sig);
    if (c.link.watch.limitReached) {
      c.link.watch.limitReached = false;
      c.console.err.write(waitLimitNotice("kvr7c", c.link.watch.waitLimitUs) + "\n");
    }
    if (outcome == kQuit) return finish(c, 0);
    if (outcome == kStopRun) return finish(c, 1);
  }
}

}  // namespace kvr7
