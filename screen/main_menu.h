// The main screen of kvr7: title, help lines, the menu of F1 to F10 with its selection bar, the
// status window; the DOS command interpreter (F9) and quitting (F10).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "screen/frame.h"

namespace kvr7 {

inline constexpr const char* kVersionText = " 1.05";
inline constexpr std::uint16_t kMenuWindow = 2;
inline constexpr std::size_t kMenuEntries = 10;

// The ten menu entries (CP932, 43 columns each) and the same as a table ended by a null pointer.
struct MainMenuTexts {
  std::array<std::string, kMenuEntries> text;
  std::array<const char*, kMenuEntries + 1> table{};
};
const MainMenuTexts& mainMenuTexts();

// A screen opened from the menu.  The F8 screen returns 1 when it loaded KVR7.SET; the others'
// results are not looked at.
using ScreenFunction = std::function<int(Frame&)>;

// The screens of F1 to F8 (an empty one shows a "not available" box), and the loading of
// KVR7.SET at start-up (1 when the file was read; empty: the file is not read).
struct MenuFunctions {
  std::array<ScreenFunction, 8> screens;
  std::function<int(Frame&)> loadSettings;
};

void drawMenuEntry(Frame& frame, std::size_t index, std::uint8_t attribute);
void drawTitleScreen(Frame& frame);
// Runs until the user has confirmed F10.
void mainMenu(Frame& frame, const MenuFunctions& functions);
void dosShell(Frame& frame);

}  // namespace kvr7
