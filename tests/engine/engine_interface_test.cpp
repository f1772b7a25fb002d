// The numbers the engine and its client agree on: one table, checked for its own consistency and
// against what the engine does with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/engine_interface.h"
#include "engine/key_translation.h"
#include "engine_fixture.h"
#include "platform/terminal/keyboard.h"

namespace kvr7 {
namespace {

TEST(EngineInterface, FunctionCodesAreDistinct) {
  // A set drops duplicates, so equal sizes mean that no code occurs twice.
  const std::set<std::uint16_t> codes(enginefn::kAll.begin(), enginefn::kAll.end());
  EXPECT_EQ(codes.size(), enginefn::kAll.size());
}

TEST(EngineInterface, TheBlockHoldsResultWordsAndPointersWithoutOverlap) {
  // The result word and word 1 must touch, and a far pointer takes four bytes. The two LE checks
  // allow a gap, one before pointer A and one at the end of the block.
  EXPECT_EQ(kBlockResult + 2, blockWordOffset(1));
  EXPECT_LE(blockWordOffset(kBlockLastWord) + 2, kBlockPointerA);
  EXPECT_EQ(kBlockPointerB, kBlockPointerA + 4);
  EXPECT_EQ(kBlockPointerC, kBlockPointerB + 4);
  EXPECT_EQ(kBlockPointerD, kBlockPointerC + 4);
  EXPECT_LE(kBlockPointerD + 4, kParamBlockSize);
}

TEST(EngineInterface, ExtendedKeysBecomeTheInterfacesKeyCodes) {
  // Adding n works because both numberings run without a gap from F1 to F10.
  for (std::uint8_t n = 0; n < 10; ++n) {
    EXPECT_EQ(engineKeyForScanCode(static_cast<std::uint8_t>(scan::kF1 + n)),
              static_cast<std::uint16_t>(enginekey::kF1 + n))
        << "F" << n + 1;
  }
  EXPECT_EQ(enginekey::kF10, enginekey::kF1 + 9);
  EXPECT_EQ(engineKeyForScanCode(scan::kUp), enginekey::kUp);
  EXPECT_EQ(engineKeyForScanCode(scan::kDown), enginekey::kDown);
  EXPECT_EQ(engineKeyForScanCode(scan::kLeft), enginekey::kLeft);
  EXPECT_EQ(engineKeyForScanCode(scan::kRight), enginekey::kRight);
  EXPECT_EQ(engineKeyForScanCode(scan::kDelete), enginekey::kDelete);
  EXPECT_EQ(engineKeyForScanCode(scan::kShiftF1), enginekey::kHelp);
}

class EngineInterfaceCalls : public test::EngineFixture {};

TEST_F(EngineInterfaceCalls, TheEngineSitsAtTheDefaultInterruptWithItsSignature) {
  install();
  EXPECT_EQ(resident->interruptNumber(), kDefaultEngineInterrupt);
  EXPECT_TRUE(signatureAt(kDefaultEngineInterrupt));
}

TEST_F(EngineInterfaceCalls, ACodeOutsideTheTableIsRefused) {
  install();
  // Drawing is opened first so that a refusal comes from the code and not from a closed engine.
  ASSERT_EQ(call(enginefn::kOpen), kEngineOk);
  constexpr std::uint16_t kUnknown[] = {0x0005, 0x010A, 0x011B, 0x0302, 0x0404, 0xFFFF};
  for (const std::uint16_t code : kUnknown) {
    // Guards the list itself: a code later added to the table would no longer be unknown.
    ASSERT_EQ(std::count(enginefn::kAll.begin(), enginefn::kAll.end(), code), 0);
    EXPECT_EQ(call(code), kEngineRefused) << std::hex << code;
  }
  // The refusals must leave the engine usable.
  EXPECT_EQ(call(enginefn::kClose), kEngineOk);
}

}  // namespace
}  // namespace kvr7
