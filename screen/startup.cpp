#include "screen/startup.h"

#include <cctype>

#include "link/link_startup.h"
#include "messages/message_table.h"
#include "platform/base/text.h"
#include "screen/message_boxes.h"

namespace kvr7 {

namespace {

constexpr const char* kNotice = "  for Linux, kvr7 tools";
constexpr std::size_t kDirectoryText = 80;  // drive and directory as taken at start

// The decimal value of the text after -S (digits up to the first non-digit; none give 0).
unsigned long decimalValue(const std::string& text) {
  unsigned long value = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 0xFFFFFFFFUL) break;
  }
  return value;
}

void writeLine(OutputStream& stream, const std::string& text) {
  stream.write(text);
  stream.flush();
}

// Windows refuses: the texts of the DOS box; false when the program may go on.
bool refusedByWindows(Frame& frame, std::uint8_t al) {
  if (al == 3) {
    writeLine(frame.console.out, messageText(MessageId::InWindows31) +
                                     sjis("\nWindows3.1を終了してからもう一度実行してください\n"));
    return true;
  }
  if (al == 4) {
    writeLine(frame.console.out,
              messageText(MessageId::InWindows95) +
                  sjis("\n[ｽﾀｰﾄ]-[Windowsの終了]でWindows95を終了し,\n"
                       "[MS-DOSﾓｰﾄﾞでｺﾝﾋﾟｭｰﾀを再起動する]を行ってからもう一度実行してください\n"));
    return true;
  }
  return false;
}

void removeEngine(Frame& frame, const char* command) {
  frame.shell.run(command);
}

// The greeting failed with result (0 when the line could not even be opened, reason saying why).
int failGreeting(Frame& frame, StartupParts& parts, const std::string& reason, ResultCode result,
                 unsigned baud) {
  if (!reason.empty()) writeLine(frame.console.err, reason + "\n");
  writeLine(frame.console.err, messageText(MessageId::NoAnswerAtStart) + "\n");
  const auto category = static_cast<ResultCode>(result & 0xFF00);
  const bool silent = category == result::kSendFailed || category == result::kReceiveFailed;
  const std::string port =
      silent && parts.describeSilentPort
          ? parts.describeSilentPort({category == result::kSendFailed, true, baud})
          : std::string();
  if (!reason.empty()) {
    // The line above says in English what is wrong with the port.
  } else if (!port.empty() && hintsWanted(parts.env)) {
    writeLine(frame.console.err,
              port + "; " + std::string(messageRow(MessageId::NoAnswerAtStart).action) + "\n");
  } else {
    explainStartFailure(frame, parts.env, MessageId::NoAnswerAtStart);
  }
  closeSerialPort(frame.link);
  removeEngine(frame, "we -d");
  return 1;
}

}  // namespace

void explainStartFailure(Frame& frame, const Environment& env, std::string_view shownUtf8) {
  if (!hintsWanted(env)) return;
  if (const MessageHelp* help = findMessageHelp("kvr7", shownUtf8)) {
    writeLine(frame.console.err, hintLine("kvr7", *help) + "\n");
  }
}

void explainStartFailure(Frame& frame, const Environment& env, MessageId message) {
  if (!hintsWanted(env)) return;
  writeLine(frame.console.err, hintLine("kvr7", messageRow(message)) + "\n");
}

bool readOptions(const std::vector<std::string>& arguments, StartOptions& options,
                 Console& console) {
  for (const std::string& argument : arguments) {
    if (argument.size() < 2 || argument[0] != '-') continue;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(argument[1])));
    if (letter == 'P') options.useSecondPort = true;
    if (letter != 'S') continue;
    const unsigned long speed = decimalValue(argument.substr(2));
    if (speed != 4800 && speed != 9600 && speed != 19200 && speed != 38400) {
      writeLine(console.err, messageText(MessageId::BaudRate) + "\n");
      return false;
    }
    options.baudRate = static_cast<std::uint16_t>(speed);
    writeLine(console.out,
              sjis("RS-232Cスピードを ") + format("%lu", speed) + sjis("bps に設定します\n"));
  }
  return true;
}

void splitCurrentDirectory(Dos& dos, std::string& drive, std::string& directory) {
  const char letter = dos.currentDrive();
  std::string text = std::string(1, letter) + ":" + dos.currentDirectory(letter);
  if (text.size() > kDirectoryText) text.resize(kDirectoryText);
  if (text.back() != '\\') text.push_back('\\');
  drive = text.substr(0, 2);
  directory = text.substr(2, kFieldLength);
}

int runKvr7(Frame& frame, StartupParts& parts, const std::vector<std::string>& arguments) {
  StartOptions options;
  writeLine(frame.console.out,
            format("Kavrin-7 controler  DOS/V special version  %s", kVersionText) + kNotice + "\n");
  if (parts.windowsCheck) {
    const std::uint8_t al = parts.windowsCheck();
    if (refusedByWindows(frame, al)) {
      explainStartFailure(frame, parts.env,
                          al == 3 ? MessageId::InWindows31 : MessageId::InWindows95);
      return 1;
    }
  }

  if (frame.shell.run("we") == -1) return 1;
  if (engineAbsent(parts.engine)) {
    // Nothing can be drawn without the engine: stop before anything else is set up.
    std::string shown(messageRow(MessageId::NoEngine).text);
    shown.replace(shown.find("XX"), 2, format("%02X", unsigned{parts.engine.interruptNumber}));
    writeLine(frame.console.err, sjis(shown) + "\n");
    explainStartFailure(frame, parts.env, shown);
    return 1;
  }

  const bool settingsFound = frame.dos.searchFile("KVR7.SET").has_value();
  DialogDirectories& dirs = frame.directories;
  splitCurrentDirectory(frame.dos, dirs.loadDrive, dirs.loadDirectory);
  dirs.saveDrive = dirs.loadDrive;
  dirs.saveDirectory = dirs.loadDirectory;

  if (!frame.dos.searchFile("KVR7.DEV")) {
    writeLine(frame.console.out, messageText(MessageId::NoCatalogue) + "\n");
    explainStartFailure(frame, parts.env, MessageId::NoCatalogue);
    removeEngine(frame, "we -d");
    return 1;
  }
  if (!readOptions(arguments, options, frame.console)) {
    explainStartFailure(frame, parts.env, MessageId::BaudRate);
    removeEngine(frame, "we -d");
    return 1;
  }

  const int port = choosePortNumber(options.useSecondPort, parts.env);
  if (parts.wirePort) {
    const Status<void> wired = parts.wirePort(port);
    if (!wired) {
      return failGreeting(frame, parts, wired.reason(), result::kReceiveFailed, options.baudRate);
    }
  }
  startLink(frame.link, options.useSecondPort, parts.env, options.baudRate);
  DeviceStatusFields status = deviceStatusPlaces(frame.device, frame.buffer);
  const ResultCode greeting =
      greetProgrammer(frame.link, frame.romVersion, status, frame.console.con);
  if (greeting != result::kOk) return failGreeting(frame, parts, {}, greeting, options.baudRate);
  takeDeviceStatus(status, frame.device, frame.buffer);

  installCriticalErrorHandler(frame);

  screenOpen(frame.screen);
  if (frame.terminal.consoleCursor) frame.savedCursor = frame.terminal.consoleCursor();
  openWindow(frame.screen, "", 0, 0, 22, 79, kColourWord);
  // KVR7.SET is read once the screen and the keyboard exist: a file that cannot be read or holds
  // no settings is said in a box the user can see and close, and the run goes on with the values
  // it has.  The line hears the same commands in the same order as when it was read before.
  if (settingsFound && parts.functions.loadSettings) {
    parts.functions.loadSettings(frame);
    sendDeviceSetup(frame.link, frame.device, frame.buffer);
  }
  drawTitleScreen(frame);
  mainMenu(frame, parts.functions);

  if (frame.terminal.moveConsoleCursor) frame.terminal.moveConsoleCursor(frame.savedCursor);
  screenClose(frame.screen);
  shutdownLink(frame.link);
  closeSerialPort(frame.link);
  removeEngine(frame, "we /d");
  if (frame.terminal.clearConsole) frame.terminal.clearConsole();
  writeLine(frame.console.out, format("Kavrin-7 controler %s", kVersionText) + kNotice + "\n");
  return 0;
}

}  // namespace kvr7
