// The shell wildcards of kvr7c --devices over CP932 names.
#include "cli/device_listing.h"

#include <gtest/gtest.h>

#include "platform/base/text.h"

namespace kvr7 {
namespace {

TEST(DeviceListing, WildcardsMatchTheWholeNameWithoutRegardToCase) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"27C256", "27C256", true}, {"27c256", "27C256", true}, {"256", "27C256", false},
      {"*256", "27C256", true},   {"27C*", "27C256", true},   {"27C*", "2764", false},
      {"29F0?0", "29F040", true}, {"29F0?0", "29F04", false}, {"*", "", true},
      {"[2]7*", "27C64", true},   {"[!2]7*", "27C64", false}, {"2[5-8]*", "2764", true},
      {"2[a-c]*", "2764", false}, {"\\*", "*", true},         {"\\*", "A", false},
      {"[27", "[27", true},       {"a*d", "ＡＭＤ", true},    {"amd", "ＡＭＤ", true},
      {"?MD", "ＡＭＤ", true},    {"富士通", "富士通", true}, {"富*", "富士通", true},
      {"??", "日立", true},       {"?", "日立", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcardMatches(sjis(c.pattern), sjis(c.text)), c.matches)
        << c.pattern << " against " << c.text;
  }
}

TEST(DeviceListing, APartMatchesByItsNameOrItsMakersCodeOrName) {
  CataloguePart part{0x0D, 7, 3, "TMS27C256", "EP"};  // maker row 7: TI
  EXPECT_TRUE(partMatches("tms*", part));
  EXPECT_TRUE(partMatches("ti", part));
  EXPECT_TRUE(partMatches(sjis("ＴＩ"), part));
  // The maker's code has to match whole as well, so a t does not find TI.
  EXPECT_FALSE(partMatches("t", part));  // the maker T is another one
  EXPECT_EQ(partLine(part), sjis("T0D  ＴＩ       TMS27C256   EP   32KB"));
}

}  // namespace
}  // namespace kvr7
