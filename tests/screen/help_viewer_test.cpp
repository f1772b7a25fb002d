// The help viewer and the help file the program ships.
#include "screen/help_viewer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "frame_harness.h"

namespace kvr7 {
namespace {

using testing::FrameHarness;

struct HelpFixture : ::testing::Test {
  FrameHarness h;
  void SetUp() override {
    h.openScreen();
    openWindow(h.screen, "", 0, 0, 22, 79, kColourWord);
    h.screen.currentWindow = 1;
  }
  void writeHelp(const std::string& utf8) { h.dir.write("KVR7.HLP", sjis(utf8)); }
  // Shows the topic, closing it with Esc; the screen while the page was open.
  std::string page(int topic) {
    h.snapshots.clear();
    h.keys.press(0x1B);
    showHelp(h.frame, topic);
    EXPECT_EQ(h.screen.windowCount, 1);
    EXPECT_EQ(h.screen.currentWindow, 1);
    return h.snapshots.empty() ? std::string() : h.snapshots.back();
  }
};

TEST_F(HelpFixture, TopicsOfOneAndTwoDigitsAreToldApart) {
  writeHelp(
      "前書き\r\n#4\r\nバッファ編集の説明\r\n#40\r\n編集画面の説明\r\n#41\r\n#9\nF10 は終了\n#");
  const std::string four = page(4);
  EXPECT_NE(four.find("HELP"), std::string::npos);
  EXPECT_NE(four.find("バッファ編集の説明"), std::string::npos);
  EXPECT_EQ(four.find("編集画面の説明"), std::string::npos);
  EXPECT_EQ(four.find("前書き"), std::string::npos);
  const std::string forty = page(40);
  EXPECT_NE(forty.find("編集画面の説明"), std::string::npos);
  EXPECT_EQ(forty.find("バッファ編集の説明"), std::string::npos);
  EXPECT_NE(page(9).find("F10 は終了"), std::string::npos);
  // A topic followed at once by the next "#" line, and a topic the file lacks: an empty page.
  for (const int topic : {41, 5}) {
    const std::string empty = page(topic);
    EXPECT_EQ(empty.find("説明"), std::string::npos) << topic;
    EXPECT_NE(empty.find("HELP"), std::string::npos) << topic;
  }
}

TEST_F(HelpFixture, OnlyTheClosingKeysCloseThePage) {
  writeHelp("#0\nデバイスの選択\n");  // the last topic ends with the file
  for (const int closing : {0x1B, 0x0D, 0x20, 0x08}) {
    h.keys.press('x');
    h.keys.pressExtended(0x48);
    h.keys.press(closing);
    showHelp(h.frame, 0);
    EXPECT_EQ(h.keys.left(), 0u) << closing;
    EXPECT_EQ(h.screen.windowCount, 1);
  }
  EXPECT_TRUE(h.snapshotShows("デバイスの選択"));
  EXPECT_FALSE(h.shows("デバイスの選択"));
}

TEST_F(HelpFixture, LongTopicShowsTheTenRowsThatFit) {
  std::string text = "#7\n";
  for (int i = 1; i <= 12; ++i) text += "LINE" + std::to_string(i) + "\n";
  writeHelp(text + "#8\n");
  const std::string shown = page(7);
  EXPECT_NE(shown.find("LINE10"), std::string::npos);
  EXPECT_EQ(shown.find("LINE11"), std::string::npos);
}

TEST_F(HelpFixture, MissingFileSaysSoWithTheErrorBeepAndAnyKeyCloses) {
  h.keys.press('q');
  showHelp(h.frame, 3);
  EXPECT_NE(h.lastSnapshot().find("ＨＥＬＰがありません。"), std::string::npos);
  EXPECT_EQ(h.tones, 2);
  EXPECT_EQ(h.screen.windowCount, 1);
}

TEST_F(HelpFixture, FoundThroughPathWhenNotInTheCurrentDirectory) {
  FrameHarness other({"PATH=C:\\HELPDIR"});
#ifdef _WIN32
  other.env.set("PATH", (other.dir.path / "HELPDIR").string());  // Windows' PATH names its own
#endif
  other.dir.write("HELPDIR/KVR7.HLP", sjis("#2\nデバイスの読込の説明\n#"));
  other.openScreen();
  openWindow(other.screen, "", 0, 0, 22, 79, kColourWord);
  other.keys.press(0x0D);
  showHelp(other.frame, 2);
  EXPECT_TRUE(other.snapshotShows("デバイスの読込の説明"));
}

// Whatever the file holds (long lines, no line ends, stray "#", NULs, CP932 lead bytes at the
// end), a topic is read without overrunning anything and never has more than ten lines.
TEST(ReadHelpTopic, SurvivesArbitraryFiles) {
  FrameHarness h;
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  const char pieces[] = {'#', '4', '0', '\n', '\r', '\0', 'A', '\x81', '\x1A', ' '};
  for (int file = 0; file < 200; ++file) {
    std::string bytes;
    const std::size_t length = next() % 1200;
    for (std::size_t i = 0; i < length; ++i) {
      bytes.push_back(next() % 4 == 0 ? static_cast<char>(next() & 0xFF)
                                      : pieces[next() % sizeof pieces]);
    }
    if (file % 10 == 0) bytes = "#4\n" + std::string(600, 'x');  // one line longer than 254
    h.dir.write("KVR7.HLP", bytes);
    for (const int topic : {0, 4, 40, 99}) {
      auto f = h.dos.open("C:\\KVR7.HLP", FileMode::ReadText);
      ASSERT_NE(f, nullptr);
      const std::vector<std::string> lines = readHelpTopic(*f, topic);
      EXPECT_LE(lines.size(), kHelpRows);
      for (const std::string& line : lines) EXPECT_LE(line.size(), 254u);
    }
  }
}

// The help file the program ships: CP932, every topic the screens ask for, each fitting the ten
// text rows of the help window and its width.
TEST(ShippedHelpFile, HoldsEveryTopicAndFitsTheWindow) {
  std::ifstream in(std::string(KVR7_SOURCE_DIR) + "/data/KVR7.HLP", std::ios::binary);
  ASSERT_TRUE(in) << "data/KVR7.HLP";
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string cp932 = bytes.str();
  ASSERT_EQ(utf8FromSjis(cp932).find("\xEF\xBF\xBD"), std::string::npos) << "not CP932";
  std::map<int, std::vector<std::string>> topics;
  int current = -1;
  std::istringstream lines(cp932);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') {
      current = std::atoi(line.c_str() + 1);
      topics[current];
      continue;
    }
    if (current < 0) continue;
    topics[current].push_back(line);
    EXPECT_LE(line.size(), 76u) << "topic " << current << ": " << utf8FromSjis(line);
  }
  std::vector<int> wanted;
  for (int t = 0; t <= 9; ++t) wanted.push_back(t);
  for (int t = 20; t <= 25; ++t) wanted.push_back(t);
  for (int t = 30; t <= 36; ++t) wanted.push_back(t);
  for (int t = 40; t <= 48; ++t) wanted.push_back(t);
  for (const int t : {50, 51, 60, 61}) wanted.push_back(t);
  for (const int t : wanted) {
    ASSERT_TRUE(topics.count(t)) << "topic " << t;
    EXPECT_GE(topics[t].size(), 1u) << "topic " << t;
    EXPECT_LE(topics[t].size(), kHelpRows) << "topic " << t;
  }
}

}  // namespace
}  // namespace kvr7
