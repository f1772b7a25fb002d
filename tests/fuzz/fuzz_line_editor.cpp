// The line editor of an input field on the real window engine, under fuzzed keys.
//
// Input: the field's limit, a window shape of the program's, the field's column and row in it,
// the length of the starting text, the starting text, then the keys as DOS gives them (an
// extended key is 0 and its scan code).  Once the keys are used up every read gets Enter.
// The editor must end on the keys it was given (or the Enter after them), return a key that ends
// editing, keep the field within its limit, leave the text alone on the keys that discard the
// edit, and show what it stored at the field's place.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/toolkit.h"
#include "tests/fuzz/fuzz_peer.h"
#include "tests/fuzz/fuzz_screen_world.h"

namespace {

using namespace kvr7;

struct WindowShape {
  std::uint16_t left, top, rows, columns;
};
// The main window, a dialog, a list window and a one-row field box as the screens open them.
constexpr WindowShape kShapes[] = {{0, 0, 22, 79}, {1, 1, 11, 46}, {7, 10, 3, 22}, {20, 8, 1, 40}};

bool discardsEdit(std::uint16_t key) {
  return key == enginekey::kEsc || key == enginekey::kQuestion || key == enginekey::kHelp ||
         (key >= enginekey::kF1 && key <= enginekey::kF10);
}

bool storesField(std::uint16_t key) {
  return key == enginekey::kEnter || key == enginekey::kUp || key == enginekey::kDown ||
         key <= 0x20;
}

bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  const std::size_t limit = in.byte();
  const WindowShape shape = kShapes[in.byte() % 4];
  const auto column = static_cast<std::uint16_t>(in.byte() % shape.columns);
  const auto row = static_cast<std::uint16_t>(in.byte() % shape.rows);
  const std::size_t startLength = in.byte() % 100;
  std::string_view rest = in.rest();
  const std::string original(rest.substr(0, std::min(startLength, rest.size())));
  rest.remove_prefix(original.size());

  fuzz::ScreenWorld world(enginekey::kEnter);
  for (const char c : rest) world.keys.press(static_cast<std::uint8_t>(c));
  Screen& screen = world.screen;
  openWindow(screen, "", 0, 0, 22, 79, kColourWord);
  const std::uint16_t window =
      openWindow(screen, "", shape.left, shape.top, shape.rows, shape.columns, kColourWord);
  screen.currentWindow = window;

  std::string text = original;
  const std::uint16_t key = editLine(screen, column, row, text, limit);

  // An extended key cut off by the end of the keys takes the first Enter as its scan code.
  FUZZ_REQUIRE(world.keys.fallbacksGiven <= 2);
  FUZZ_REQUIRE(screen.currentWindow == window && screen.windowCount == window);
  if (discardsEdit(key)) {
    FUZZ_REQUIRE(text == original);
    return 0;
  }
  FUZZ_REQUIRE(storesField(key));
  const std::size_t fieldLimit = std::min(limit, kFieldLength);
  FUZZ_REQUIRE(text.size() <= fieldLimit);
  // A field of plain characters that fits in the window is shown as stored.
  if (!text.empty() && printable(text) && column + fieldLimit <= shape.columns) {
    const std::string shown = getTextRange(screen, window, row, column,
                                           static_cast<std::uint16_t>(column + text.size() - 1));
    FUZZ_REQUIRE(shown == text);
  }
  return 0;
}
