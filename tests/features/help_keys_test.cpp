// "?" on every menu entry and in every field of the editor's dialogs opens the help page of its
// own topic, and the screen goes on afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "feature_harness.h"
#include "features/buffer_editor.h"
#include "features/device_list.h"
#include "features/device_operations.h"
#include "features/file_dialogs.h"
#include "features/settings_file.h"
#include "features/small_screens.h"

namespace kvr7 {
namespace {

using scan::kDown;
using testing::FeatureHarness;
using testing::kEsc;

constexpr int kBlank = 0x20;  // closes a help page

struct HelpCase {
  const char* where;
  std::function<void(FeatureHarness&)> keys;  // up to the "?" and the key that closes the page
  std::function<void(FeatureHarness&)> run;   // the screen, with ESC to leave it queued
  int topic;
};

void downs(FeatureHarness& h, int n) {
  for (int i = 0; i < n; ++i) h.keys.pressExtended(scan::kDown);
}
void helpThenLeave(FeatureHarness& h, bool extendedF5, int leaveKeys) {
  if (extendedF5) {
    h.keys.pressExtended(0x3F);
  } else {
    h.keys.press('?');
  }
  h.keys.press(kBlank);
  for (int i = 0; i < leaveKeys; ++i) h.keys.press(kEsc);
}
// An editor dialog opened with its function key: "?" in its first field.
std::function<void(FeatureHarness&)> inDialog(std::uint8_t functionKey) {
  return [functionKey](FeatureHarness& h) {
    h.keys.pressExtended(functionKey);
    helpThenLeave(h, false, 2);  // the dialog, then the editor
  };
}
void editor(FeatureHarness& h) {
  bufferEditor(h.frame, h.state);
}

// Which topics were on screen at any key of the run.
std::set<int> topicsShown(const FeatureHarness& h) {
  std::set<int> shown;
  for (int t = 0; t < 70; ++t) {
    if (h.everShowed("<topic " + std::to_string(t) + ">")) shown.insert(t);
  }
  return shown;
}

TEST(HelpKeys, EachPlaceOpensItsOwnTopic) {
  const HelpCase cases[] = {
      {"device selection, ?", [](FeatureHarness& h) { helpThenLeave(h, false, 1); },
       [](FeatureHarness& h) { deviceSelectionScreen(h.frame, h.state); }, 0},
      {"device selection, F5", [](FeatureHarness& h) { helpThenLeave(h, true, 1); },
       [](FeatureHarness& h) { deviceSelectionScreen(h.frame, h.state); }, 0},
      {"device operations, erase entry",
       [](FeatureHarness& h) {
         downs(h, 5);
         helpThenLeave(h, false, 1);
       },
       [](FeatureHarness& h) { deviceOperationsScreen(h.frame); }, 35},
      {"device operations, plain p moves down",
       [](FeatureHarness& h) {
         h.keys.press('p');
         helpThenLeave(h, false, 1);
       },
       [](FeatureHarness& h) { deviceOperationsScreen(h.frame); }, 31},
      {"file menu, first save entry",
       [](FeatureHarness& h) {
         downs(h, 3);
         helpThenLeave(h, true, 1);
       },
       [](FeatureHarness& h) { fileMenu(h.frame, h.state); }, 23},
      {"buffer settings, buffer type entry",
       [](FeatureHarness& h) {
         downs(h, 1);
         helpThenLeave(h, false, 1);
       },
       [](FeatureHarness& h) { bufferSettingsMenu(h.frame); }, 51},
      {"settings menu, write entry",
       [](FeatureHarness& h) {
         downs(h, 1);
         helpThenLeave(h, false, 1);
       },
       [](FeatureHarness& h) { statusMenu(h.frame); }, 61},
      {"buffer editor", [](FeatureHarness& h) { helpThenLeave(h, false, 1); }, editor, 40},
      {"editor address dialog", inDialog(0x3B), editor, 41},
      {"editor search dialog", inDialog(0x3C), editor, 42},
      {"editor fill dialog", inDialog(0x3D), editor, 43},
      {"editor move dialog", inDialog(0x3E), editor, 44},
      {"editor reverse dialog", inDialog(0x3F), editor, 45},
      {"editor hex-to-decimal", inDialog(0x41), editor, 47},
      {"editor decimal-to-hex", inDialog(0x42), editor, 48},
  };
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(c.where);
    FeatureHarness h;
    std::string help;
    for (int t = 0; t < 70; ++t)
      help += "#" + std::to_string(t) + "\n<topic " + std::to_string(t) + ">\n";
    h.dir.write("KVR7.HLP", help);
    h.dir.write("KVR7.DEV", ":4B\nA,A4ONE,EP,01\n#\n");
    h.selectDevice(0x30, "27C4096", "EP", 256, 1, 0x3FFFF);  // word-wide: both buffer entries
    c.keys(h);
    c.run(h);
    EXPECT_EQ(topicsShown(h), std::set<int>{c.topic});
    EXPECT_EQ(h.keys.left(), 0u);
    EXPECT_EQ(h.screen.windowCount, 3);
  }
}

}  // namespace
}  // namespace kvr7
