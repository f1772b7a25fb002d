#include "screen/help_viewer.h"

#include <cstring>

#include "messages/message_table.h"
#include "platform/base/text.h"
#include "screen/message_boxes.h"

namespace kvr7 {

namespace {

constexpr int kHelpLineCapacity = 255;  // 254 characters and the terminator

void chopLineEnd(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// Closes the page on Esc, Enter, a blank or Backspace; for an extended key its scan code counts.
void waitForClosingKey(Frame& frame) {
  for (;;) {
    int key = readKeyByte(frame);
    if (key == 0) key = readKeyByte(frame);
    if (key == 0x1B || key == 0x0D || key == 0x20 || key == 0x08) return;
  }
}

}  // namespace

std::vector<std::string> readHelpTopic(DosFile& file, int topic) {
  char line[kHelpLineCapacity];
  // The topic's line starts with the first three characters of "#n\n": "#4" followed by the
  // line end for topics 0 to 9, "#40" for topics 10 to 99, so 4 and 40 never meet.
  const std::string marker = format("#%d\n", topic);
  bool found = false;
  while (file.getLine(line, kHelpLineCapacity)) {
    if (std::strncmp(line, marker.c_str(), 3) == 0) {
      found = true;
      break;
    }
  }
  std::vector<std::string> lines;
  if (!found) return lines;
  while (lines.size() < kHelpRows && file.getLine(line, kHelpLineCapacity)) {
    if (line[0] == '#') break;
    std::string text(line);
    chopLineEnd(text);
    lines.push_back(std::move(text));
  }
  return lines;
}

void showHelp(Frame& frame, int topic) {
  Screen& screen = frame.screen;
  openListWindow(screen, "HELP", 1, 13, 11, 78, kColourWord);
  const std::uint16_t remembered = screen.currentWindow;
  screen.currentWindow = screen.windowCount;

  std::unique_ptr<DosFile> file;
  if (const auto path = frame.dos.searchFile("KVR7.HLP")) {
    file = frame.dos.open(*path, FileMode::ReadText);
  }
  if (file == nullptr) {
    putLine(screen, 0, messageText(MessageId::NoHelp));
    errorBeep(frame);
    if (readKeyByte(frame) == 0) readKeyByte(frame);
  } else {
    const std::vector<std::string> lines = readHelpTopic(*file, topic);
    file->close();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      putLine(screen, static_cast<std::uint16_t>(i + 1), lines[i]);
    }
    waitForClosingKey(frame);
  }
  closeTopWindow(screen);
  screen.currentWindow = remembered;
}

}  // namespace kvr7
