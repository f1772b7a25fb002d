// The eraser switch and the buffer settings menu.
#include "features/small_screens.h"

#include <gtest/gtest.h>

#include "feature_harness.h"

namespace kvr7 {
namespace {

using scan::kDown;
using scan::kRight;
using testing::FeatureHarness;
using testing::kEnter;
using testing::kEsc;

// Runs the eraser switch and the settings menu against a simulated programmer, then compares the
// command lines sent, the simulator's state and the program's own state. Keys are queued before
// the call, since the function takes them in order and returns only when it is done. An entry in
// the answers map replaces the programmer's reply, which is how a refusal is staged.
TEST(EraserSwitch, AlternatesAndFlashesOnlyWhenSwitchedOn) {
  FeatureHarness h;
  const std::uint64_t before = h.clock.nowUs();
  eraserSwitch(h.frame, h.state);
  EXPECT_EQ(h.line.linesStarting("ES").size(), 1u);
  EXPECT_TRUE(h.sim.programmer().eraserOn());
  EXPECT_GE(h.clock.nowUs() - before, 2'500'000u);  // the box flashes for about 2.5 s
  EXPECT_EQ(h.screen.windowCount, 3);
  eraserSwitch(h.frame, h.state);
  EXPECT_EQ(h.line.linesStarting("EE").size(), 1u);
  EXPECT_FALSE(h.sim.programmer().eraserOn());
  EXPECT_EQ(h.state.eraserOn, 0);
}

// The stored state becomes 1 although ES was answered with 40, so the second call sends EE rather
// than ES again.
TEST(EraserSwitch, ARefusalIsShownAndTheNextPressSendsTheOpposite) {
  FeatureHarness h;
  h.line.answers["ES"] = "40\n";
  h.keys.press('x');
  eraserSwitch(h.frame, h.state);
  EXPECT_TRUE(h.everShowed("何かキ－を押して下さい"));  // the result box
  EXPECT_EQ(h.tones, 4);                                // the error beep, and the result box's own
  EXPECT_EQ(h.state.eraserOn, 1);
  eraserSwitch(h.frame, h.state);
  EXPECT_EQ(h.line.linesStarting("EE").size(), 1u);
}

struct BufferSettingsMenu : ::testing::Test {
  FeatureHarness h;
};

// 7FFFF is accepted while 80000, one higher, is refused before a BS command goes out, which pins
// the upper limit.
TEST_F(BufferSettingsMenu, StartAddressAcceptsOnlyTheBufferRange) {
  h.keys.press(kEnter);  // start address row
  h.keys.type("80000");
  h.keys.press(kEnter);  // refused, edited again
  h.keys.type("7FFFF");
  h.keys.press(kEnter);
  h.keys.press('y');
  h.keys.press('x');
  h.keys.press(kEsc);
  bufferSettingsMenu(h.frame);
  EXPECT_EQ(h.line.linesStarting("BS").back(), "BS7FFFF");
  EXPECT_TRUE(h.line.linesStarting("BS80000").empty());
  EXPECT_EQ(h.frame.buffer.bufferStart, 0x7FFFFu);
  EXPECT_EQ(h.sim.programmer().bufferStart(), 0x7FFFFu);
  EXPECT_EQ(h.screen.windowCount, 3);
}

TEST_F(BufferSettingsMenu, ByteWideDeviceOffersOnlyTheStartAddress) {
  h.keys.pressExtended(scan::kDown);  // stays on row 0
  // Enter therefore opens the start dialog; the first ESC closes it and the second leaves the
  // menu.
  h.keys.press(kEnter);
  h.keys.press(kEsc);  // the start dialog
  h.keys.press(kEsc);
  bufferSettingsMenu(h.frame);
  EXPECT_FALSE(h.everShowed("バッファタイプの設定"));
  EXPECT_TRUE(h.everShowed(" ｱﾄﾞﾚｽ >"));
  EXPECT_TRUE(h.line.linesStarting("TW").empty());
}

TEST_F(BufferSettingsMenu, BufferTypeChangesOnlyWhenConfirmedAndAccepted) {
  h.selectDevice(0x30, "27C4096", "EP", 256, 1, 0x3FFFF);
  h.line.answers["TW1"] = "40\n";
  h.keys.pressExtended(scan::kDown);  // buffer type row
  h.keys.press(kEnter);
  h.keys.pressExtended(scan::kRight);  // HIGH
  h.keys.press(kEnter);
  h.keys.press('n');  // declined: still choosing
  h.keys.press(kEnter);
  h.keys.press('y');
  h.keys.press('x');  // refused by the programmer: still choosing
  h.keys.press(kEsc);
  h.keys.press(kEsc);
  bufferSettingsMenu(h.frame);
  EXPECT_EQ(h.frame.buffer.bufferType, 0);
  // The n sends nothing, so the single TW1 comes from the later y, and its refusal leaves the type
  // at 0.
  EXPECT_EQ(h.line.linesStarting("TW1").size(), 1u);
  EXPECT_EQ(h.keys.left(), 0u);
}

}  // namespace
}  // namespace kvr7
