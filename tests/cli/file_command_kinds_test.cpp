// kvr7c's file commands and its "?" list take their texts from the table of image kinds: every
// row appears, and the list keeps its bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/system_commands.h"
#include "cli_fixture.h"
#include "image/image_kinds.h"
#include "messages/message_table.h"

namespace kvr7::test {
namespace {

using FileCommandKinds = CliFixture;

TEST_F(FileCommandKinds, TheListShowsEveryKindsLoadAndSaveTwoToALine) {
  const std::vector<std::string> expected = {
      " LH -  Load Intel HEX file   LS -  Load Motorola S file\n",
      " LB -  Load Binary file\n",
      " SH -  Save Intel HEX file   SS -  Save Motorola S file\n",
      " SB -  Save Bin file\n",
  };
  EXPECT_EQ(fileCommandListing(), expected);
  EXPECT_EQ(run({"?", "Q"}), 0);
  const std::string o = out();
  std::string section = "*File command\n";
  for (const std::string& line : expected) section += line;
  EXPECT_NE(o.find(section), std::string::npos) << o;
  for (const ImageKindInfo& k : kImageKinds) {
    EXPECT_NE(o.find(std::string(" L") + k.letter + " -  " + std::string(k.loadListing)),
              std::string::npos)
        << k.letter;
    EXPECT_NE(o.find(std::string(" S") + k.letter + " -  " + std::string(k.saveListing)),
              std::string::npos)
        << k.letter;
  }
}

TEST_F(FileCommandKinds, EachKindsCommandsPrintTheRowsTitles) {
  std::string typed;
  std::vector<std::string> titles;
  for (const ImageKindInfo& k : kImageKinds) {
    typed += std::string("L") + k.letter + "\nS" + k.letter + "\n";
    titles.emplace_back(k.loadTitle);
    titles.emplace_back(k.saveTitle);
  }
  EXPECT_EQ(run({}, typed + "Q\n"), 0);
  // No fields: each command prints its title, then the report of the wrong field count.
  const std::string o = out();
  std::size_t at = 0;
  for (const std::string& title : titles) {
    at = o.find(title, at);
    ASSERT_NE(at, std::string::npos) << title << o;
    at += title.size();
  }
}

// The hint after a file the programmer could not decode names the load command of every kind.
TEST(FileCommandKindHints, TheUndecodableFileHintNamesEveryKindsLoad) {
  const MessageHelp* help = findMessageHelp("kvr7c", "return of Z9100 is 31");
  ASSERT_NE(help, nullptr);
  for (const ImageKindInfo& k : kImageKinds) {
    EXPECT_NE(help->action.find(std::string("L") + k.letter + " "), std::string_view::npos)
        << k.letter << ": " << help->action;
  }
}

}  // namespace
}  // namespace kvr7::test
