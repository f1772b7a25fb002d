// kvr7's file menu takes its rows from the table of image kinds: a load row for each kind, then a
// save row for each, each with its own help topic, and each opening the dialog of its kind.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "feature_harness.h"
#include "features/file_dialogs.h"
#include "image/image_kinds.h"

namespace kvr7 {
namespace {

using testing::FeatureHarness;
using testing::kEsc;

constexpr int kBlank = 0x20;             // closes a help page
constexpr std::size_t kMenuTextRow = 4;  // the menu's first row stands in screen row 4

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct Row {
  const ImageKindInfo* kind;
  bool load;
};

TEST(FileMenuKinds, EveryRowShowsItsTextAndOpensItsHelpTopic) {
  std::vector<Row> rows;
  for (const ImageKindInfo& k : kImageKinds) rows.push_back({&k, true});
  for (const ImageKindInfo& k : kImageKinds) rows.push_back({&k, false});
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    SCOPED_TRACE(std::to_string(r));
    FeatureHarness h;
    std::string help;
    for (int t = 0; t < 70; ++t)
      help += "#" + std::to_string(t) + "\n<topic " + std::to_string(t) + ">\n";
    h.dir.write("KVR7.HLP", help);
    for (std::size_t i = 0; i < r; ++i) h.keys.pressExtended(scan::kDown);
    h.keys.press('?');
    h.keys.press(kBlank);
    h.keys.press(kEsc);
    fileMenu(h.frame, h.state);
    // Every row's text stands in its row from the first key on.
    const std::vector<std::string> screen = lines(h.snapshots.front());
    for (std::size_t other = 0; other < rows.size(); ++other) {
      const std::string_view text =
          rows[other].load ? rows[other].kind->loadMenuText : rows[other].kind->saveMenuText;
      ASSERT_GT(screen.size(), kMenuTextRow + other);
      EXPECT_NE(screen[kMenuTextRow + other].find(std::string(text)), std::string::npos)
          << screen[kMenuTextRow + other];
    }
    const int topic = row.load ? row.kind->loadHelpTopic : row.kind->saveHelpTopic;
    std::set<int> shown;
    for (int t = 0; t < 70; ++t) {
      if (h.everShowed("<topic " + std::to_string(t) + ">")) shown.insert(t);
    }
    EXPECT_EQ(shown, std::set<int>{topic});
    EXPECT_EQ(h.screen.windowCount, 3);
  }
}

TEST(FileMenuKinds, EveryRowOpensTheDialogOfItsKind) {
  const std::size_t n = kImageKinds.size();
  for (std::size_t r = 0; r < 2 * n; ++r) {
    const ImageKindInfo& k = kImageKinds[r % n];
    const bool load = r < n;
    SCOPED_TRACE(std::to_string(r));
    FeatureHarness h;
    h.frame.directories = {"C:", "\\", "C:", "\\"};
    for (std::size_t i = 0; i < r; ++i) h.keys.pressExtended(scan::kDown);
    h.keys.press(testing::kEnter);
    h.keys.press(kEsc);  // the list of the kind's files
    h.keys.press(kEsc);  // the dialog
    h.keys.press(kEsc);  // the menu
    fileMenu(h.frame, h.state);
    // The list is titled with the kind's pattern; a save dialog has its offset row with the offset.
    EXPECT_TRUE(h.everShowed("C:\\" + std::string(k.namePattern)));
    if (!load) {
      EXPECT_EQ(h.everShowed("ｵﾌｾｯﾄｱﾄﾞﾚｽ >"), k.saveTakesOffset);
    }
    EXPECT_EQ(h.screen.windowCount, 3);
  }
}

}  // namespace
}  // namespace kvr7
