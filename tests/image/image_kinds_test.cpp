// The table of image kinds: every row complete and consistent with itself and with the others, so
// that a row added or changed cannot leave a front end with a gap.
#include "image/image_kinds.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "platform/base/text.h"

namespace kvr7 {
namespace {

TEST(ImageKinds, EveryRowIsCompleteAndSaysOneThingOnce) {
  std::set<char> letters;
  std::set<std::string_view> patterns, texts;
  for (std::size_t i = 0; i < kImageKinds.size(); ++i) {
    const ImageKindInfo& k = kImageKinds[i];
    SCOPED_TRACE(std::string(1, k.letter));
    // The row of a kind is found by the kind.
    EXPECT_EQ(static_cast<std::size_t>(k.kind), i);
    EXPECT_EQ(&imageKindInfo(k.kind), &k);
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(k.letter)));
    letters.insert(k.letter);
    patterns.insert(k.namePattern);
    // The codec: records have both parts, raw bytes none; records are text files.
    const bool records = k.streamRecords != nullptr;
    EXPECT_EQ(k.recordRules != nullptr, records);
    EXPECT_EQ(isRecordKind(k.kind), records);
    EXPECT_EQ(k.loadMode, records ? FileMode::ReadText : FileMode::ReadBinary);
    EXPECT_EQ(k.saveMode, records ? FileMode::WriteText : FileMode::WriteBinary);
    // Only the records carry an offset on a save.
    EXPECT_EQ(k.saveTakesOffset, records);
    // A pattern of all names with the kind's default extension: "*" then "." and the extension.
    ASSERT_GE(k.namePattern.size(), 3u);
    EXPECT_EQ(k.namePattern.substr(0, 2), "*.");
    EXPECT_EQ(std::string(kindNamePattern(k.kind)), k.namePattern);
    // kvr7c's titles and "?" entries.
    EXPECT_EQ(k.loadTitle.substr(0, 6), "*Load ");
    EXPECT_EQ(k.saveTitle.substr(0, 6), "*Save ");
    EXPECT_EQ(k.loadTitle.back(), '\n');
    EXPECT_EQ(k.saveTitle.back(), '\n');
    EXPECT_EQ(k.loadListing.substr(0, 5), "Load ");
    EXPECT_EQ(k.saveListing.substr(0, 5), "Save ");
    // kvr7's menu entries fill the 26 columns inside the menu's frame.
    EXPECT_EQ(sjis(k.loadMenuText).size(), 26u);
    EXPECT_EQ(sjis(k.saveMenuText).size(), 26u);
    texts.insert(k.loadMenuText);
    texts.insert(k.saveMenuText);
    // The menu lists every load, then every save; a row's help topic is the first one plus the row.
    const int first = kImageKinds[0].loadHelpTopic;
    EXPECT_EQ(k.loadHelpTopic, first + static_cast<int>(i));
    EXPECT_EQ(k.saveHelpTopic, first + static_cast<int>(kImageKinds.size() + i));
  }
  EXPECT_EQ(letters.size(), kImageKinds.size());
  EXPECT_EQ(patterns.size(), kImageKinds.size());
  EXPECT_EQ(texts.size(), 2 * kImageKinds.size());
}

TEST(ImageKinds, TheRecordCodecsMarkTheirOwnRecords) {
  const struct {
    ImageKind kind;
    char mark;
    const char* endRecord;
  } cases[] = {{ImageKind::IntelHex, ':', ":00000001FF"},
               {ImageKind::MotorolaS, 'S', "S9030000FC"}};
  for (const auto& c : cases) {
    const RecordRules rules = imageKindInfo(c.kind).recordRules();
    EXPECT_EQ(rules.recordMark, c.mark);
    EXPECT_TRUE(rules.isEndRecord(c.endRecord)) << c.endRecord;
  }
}

TEST(ImageKinds, EveryLetterOfARowAndNoOtherNamesAKind) {
  for (int c = 0; c < 256; ++c) {
    ImageKind kind = ImageKind::IntelHex;
    const bool found = imageKindFromLetter(static_cast<char>(c), &kind);
    const ImageKindInfo* row = nullptr;
    for (const ImageKindInfo& k : kImageKinds) {
      if (k.letter == std::toupper(c)) row = &k;
    }
    EXPECT_EQ(found, row != nullptr) << c;
    if (found && row != nullptr) {
      EXPECT_EQ(kind, row->kind) << c;
    }
  }
}

}  // namespace
}  // namespace kvr7
