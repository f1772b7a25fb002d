#include "cli/system_commands.h"

#include <algorithm>
#include <utility>

#include "platform/terminal/signals.h"

#include "cli/arguments.h"
#include "image/image_kinds.h"
#include "link/exchange.h"

namespace kvr7 {

namespace {

constexpr std::string_view kCommandList[] = {
    "*System command\n",
    " ?  - Display expession      !  - MS-DOS\n",
    " K  - Pause                  Z  - Buzzer\n",
    " Q  - Quit\n",
    "*Set command\n",
    " T  - Device select          BS - Buffer start address\n",
    " BT - Buffer type\n",
    "*Buffer command\n",
    " C  - Buffer clear           D  - Dump buffer\n",
    " M  - Move data  ex. KVR7C>M00,ff,100 \n",
    "*Device command\n",
    " B  - Blank check            W  - Write\n",
    " P  - Program                R  - Read\n",
    " V  - Verify                 E  - Erase\n",
    "*File command\n",
};

// Where the second entry of a line begins (with its leading blank, like the first).
constexpr std::size_t kListColumn = 28;

constexpr int kEscKey = 27;

}  // namespace

std::vector<std::string> fileCommandListing() {
  std::vector<std::string> lines;
  for (const auto& [direction, listing] :
       {std::pair{'L', &ImageKindInfo::loadListing}, std::pair{'S', &ImageKindInfo::saveListing}}) {
    std::string line;
    for (const ImageKindInfo& info : kImageKinds) {
      std::string entry = std::string(" ") + direction + info.letter + " -  ";
      entry += info.*listing;
      if (line.empty()) {
        line = entry;
        continue;
      }
      line.resize(std::max(line.size(), kListColumn), ' ');
      lines.push_back(line + entry + "\n");
      line.clear();
    }
    if (!line.empty()) lines.push_back(line + "\n");
  }
  return lines;
}

void showCommandList(Controller& c) {
  for (std::string_view line : kCommandList) c.console.out.write(line);
  for (const std::string& line : fileCommandListing()) c.console.out.write(line);
}

void runDosShell(Controller& c) {
  c.console.out.write("Type EXIT to return   Kavrin-7");
  c.console.out.flush();
  if (c.terminal != nullptr) c.terminal->suspend();
  const int status = c.shell.runInteractiveShell();
  if (c.terminal != nullptr) c.terminal->resume();
  if (status < 0) {
    // Nothing else would tell the user why the shell did not come up.
    c.console.err.write(sjis(c.shell.shellPath()) + ": cannot be started\n");
  }
  // The shell (or the line above) has ended on a line of its own.
  c.console.out.cursorAtLineStart();
  c.console.con.cursorAtLineStart();
}

ResultCode pauseCommand(Controller& c, std::string_view text) {
  c.console.out.write("*Pause\n");
  splitArguments(text, c.fields);
  const std::string& word = c.fields.slot[0];
  c.console.out.write(word.empty() ? std::string("Hit any key\n") : word + "\n");
  c.console.out.flush();
  // Without a controlling terminal no key can ever come: waiting would hang a batch job for good,
  // so the pause ends at once as if a key other than ESC had been pressed.
  if (!c.keyboardPresent) return result::kReported;
  // SIGTERM or SIGHUP ends the pause, and then the program.
  Keyboard& keyboard = c.link.pc.keyboard();
  while (!keyboard.keyWaiting()) {
    if (signals::endingSignal() != 0) return result::kReported;
    c.link.pc.clock().waitMs(1);
  }
  return keyboard.takeKey() == kEscKey ? result::kUserBreak : result::kReported;
}

ResultCode buzzerCommand(Controller& c) {
  c.console.out.write("\a");
  return result::kReported;
}

bool readYesNo(Controller& c) {
  c.console.out.flush();
  std::string line;
  if (!c.input.readLine(line)) return false;
  return line.empty() || line.front() == 'Y' || line.front() == 'y';
}

bool confirmParameters(Controller& c) {
  c.console.out.write("  Set parameter OK? (Y/N)-->");
  return readYesNo(c);
}

}  // namespace kvr7
