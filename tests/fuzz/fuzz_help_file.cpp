// Reading a topic of a fuzzed KVR7.HLP, and showing it in the help window of the real engine.
//
// Input: the topic (a signed byte), a flags byte (bit 0: show the page through the viewer; bits
// 1-2: the key that closes it), then the file's bytes.  A topic holds at most the window's rows,
// each a line without its line end and without the "#" that starts the next topic; a file that
// never has the topic's marker gives nothing.  The viewer reads the same lines, puts back the
// window it found and ends on its closing key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text.h"
#include "screen/help_viewer.h"
#include "tests/fuzz/fuzz_peer.h"
#include "tests/fuzz/fuzz_screen_world.h"

namespace {

using namespace kvr7;

bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

void checkTopic(const std::vector<std::string>& lines, std::string_view text, int topic) {
  FUZZ_REQUIRE(lines.size() <= kHelpRows);
  for (const std::string& line : lines) {
    FUZZ_REQUIRE(line.size() <= 254);
    FUZZ_REQUIRE(line.find('\n') == std::string::npos);
    FUZZ_REQUIRE(line.empty() || line.back() != '\r');
    FUZZ_REQUIRE(line.empty() || line[0] != '#');
  }
  // The marker is the first three characters of "#n" and its line end; on disk the line end of a
  // one-digit topic may be CR LF.
  const std::string marker = format("#%d\n", topic).substr(0, 3);
  const std::string onDisk = marker.back() == '\n' ? marker.substr(0, 2) + "\r\n" : marker;
  if (text.find(marker) == std::string_view::npos && text.find(onDisk) == std::string_view::npos) {
    FUZZ_REQUIRE(lines.empty());
  }
}

std::vector<std::string> readTopic(fuzz::ScreenWorld& world, int topic) {
  int error = 0;
  auto file = world.dos.open("C:\\KVR7.HLP", FileMode::ReadText, &error);
  FUZZ_REQUIRE(file != nullptr);
  std::vector<std::string> lines = readHelpTopic(*file, topic);
  file->close();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  const int topic = static_cast<std::int8_t>(in.byte());
  const std::uint8_t flags = in.byte();
  const std::string_view text = in.rest();
  fuzz::writeHostFile("KVR7.HLP", text);

  static constexpr int kClosingKeys[] = {0x1B, 0x0D, 0x20, 0x08};
  fuzz::ScreenWorld world(kClosingKeys[(flags >> 1) & 3u]);
  const std::vector<std::string> lines = readTopic(world, topic);
  checkTopic(lines, text, topic);
  FUZZ_REQUIRE(readTopic(world, topic) == lines);

  if ((flags & 1u) != 0) {
    Screen& screen = world.screen;
    openWindow(screen, "", 0, 0, 22, 79, kColourWord);
    screen.currentWindow = screen.windowCount;
    const std::uint16_t windows = screen.windowCount;
    // A few keys that do not close the page come first.
    world.keys.press('a');
    world.keys.pressExtended(scan::kF1);
    bool looked = false;
    world.keys.onFirstFallback = [&] {
      looked = true;
      const std::uint16_t help = screen.windowCount;
      FUZZ_REQUIRE(help == windows + 1 && screen.currentWindow == help);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!printable(lines[i])) continue;
        const std::string shown = getText(screen, help, static_cast<std::uint16_t>(i + 1));
        // Lines start at column 1; what does not fit the window is cut off.
        FUZZ_REQUIRE(!shown.empty());
        const std::size_t fitting = std::min(lines[i].size(), shown.size() - 1);
        FUZZ_REQUIRE(shown.compare(1, fitting, lines[i], 0, fitting) == 0);
      }
    };
    showHelp(world.frame, topic);
    FUZZ_REQUIRE(looked);
    FUZZ_REQUIRE(world.keys.left() == 0 && world.keys.fallbacksGiven == 1);
    FUZZ_REQUIRE(screen.windowCount == windows);
    FUZZ_REQUIRE(screen.currentWindow == windows);
  }
  FUZZ_REQUIRE(world.dos.openFileCount() == 0);
  return 0;
}
