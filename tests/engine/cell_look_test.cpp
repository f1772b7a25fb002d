// The looks both renderers draw the screen's cells with (engine/cell_look.h).
#include <gtest/gtest.h>

#include "engine/cell_look.h"

namespace kvr7::test {
namespace {

using namespace pc_colour;

// Builds the input for one row of the table below. The defaults give a single-width cell without a
// double line, so a row names kind and doubleLine only where the look depends on them.
ScreenCell cell(CellLayer layer, std::uint8_t attr, CellKind kind = CellKind::Single,
                bool doubleLine = false) {
  ScreenCell c;
  c.kind = kind;
  c.layer = layer;
  c.attr = attr;
  c.doubleLine = doubleLine;
  return c;
}

// Each row goes through cellLook and its whole result is compared. The layer decides how attr is
// read: 0x01 gives black on cyan in a Window cell but white on blue in a Frame cell.
TEST(CellLook, AttributesFramesAndTitlesInColourAndWithout) {
  struct Case {
    const char* what;
    ScreenCell cell;
    // False asks for the look without colours: those rows all expect white on black and tell
    // states apart by flags, so marked is bold and reverse, the eraser reverse and underlined.
    bool colours;
    // Flags left off a row's list take their defaults and are still compared.
    CellLook look;  // fg, bg, bold, reverse, blink, underline
  };
  // In Window and Labels text, single bits of attr show: 0xE5 is 0xE1 plus 0x04 and swaps to black
  // on white, while 0xEB is 0xE1 plus 0x0A and adds blink and underline.
  const Case cases[] = {
      {"normal text", cell(CellLayer::Window, 0xE1), true, {kWhite, kBlue, true}},
      {"cursor", cell(CellLayer::Window, 0xE5), true, {kBlack, kWhite}},
      {"field under edit", cell(CellLayer::Window, 0x01), true, {kBlack, kCyan}},
      {"marked", cell(CellLayer::Window, 0xC5), true, {kBlack, kYellow}},
      {"eraser", cell(CellLayer::Window, 0x45), true, {kBlack, kRed}},
      {"blue text on white", cell(CellLayer::Window, 0x21), true, {kBlue, kWhite, true}},
      {"blink and underline",
       cell(CellLayer::Labels, 0xEB),
       true,
       {kWhite, kBlue, true, false, true, true}},
      {"window blank", cell(CellLayer::Window, 0x00, CellKind::Blank), true, {kWhite, kBlue}},
      {"desktop", cell(CellLayer::Desktop, 0xE1), true, {kWhite, kBlack}},
      {"yellow frame", cell(CellLayer::Frame, 0x0E, CellKind::Frame), true, {kYellow, kBlue, true}},
      {"blue frame shown white",
       cell(CellLayer::Frame, 0x01, CellKind::Frame),
       true,
       {kWhite, kBlue}},
      {"double frame bold",
       cell(CellLayer::Frame, 0x02, CellKind::Frame, true),
       true,
       {kGreen, kBlue, true}},
      {"title", cell(CellLayer::Title, 0x04), true, {kWhite, kRed, true}},
      {"mono cursor", cell(CellLayer::Window, 0xE5), false, {kWhite, kBlack, false, true}},
      {"mono field",
       cell(CellLayer::Window, 0x01),
       false,
       {kWhite, kBlack, false, false, false, true}},
      {"mono marked", cell(CellLayer::Window, 0xC5), false, {kWhite, kBlack, true, true}},
      {"mono eraser",
       cell(CellLayer::Window, 0x45),
       false,
       {kWhite, kBlack, false, true, false, true}},
      {"mono window blank",
       cell(CellLayer::Window, 0x00, CellKind::Blank),
       false,
       {kWhite, kBlack}},
      {"mono title", cell(CellLayer::Title, 0x04), false, {kWhite, kBlack, false, true}},
  };
  for (const Case& c : cases) {
    // Puts the row's name into any failure, since the checks below are the same lines for every
    // row.
    SCOPED_TRACE(c.what);
    const CellLook look = cellLook(c.cell, c.colours);
    EXPECT_EQ(look.fg, c.look.fg);
    EXPECT_EQ(look.bg, c.look.bg);
    EXPECT_EQ(look.bold, c.look.bold);
    EXPECT_EQ(look.reverse, c.look.reverse);
    EXPECT_EQ(look.blink, c.look.blink);
    EXPECT_EQ(look.underline, c.look.underline);
  }
}

}  // namespace
}  // namespace kvr7::test
