// The window engine client: finding the engine, the parameter block of each function code, the
// entry points and readKey.
#include "screen/engine_client.h"

#include <gtest/gtest.h>

#include "platform/pc/pc.h"
#include "platform/terminal/keyboard.h"
#include "recording_engine.h"

namespace kvr7 {
namespace {

using testing::RecordingEngine;

// One environment and the interrupt number it must lead to. Cases without a usable WENGIN entry
// all expect 0xF4.
struct InterruptCase {
  std::vector<std::string> env;
  std::uint8_t expected;
};

TEST(EngineInterrupt, ChosenFromTheFirstValidWenginEntry) {
  const InterruptCase cases[] = {
      {{}, 0xF4},
      {{"PATH=/bin", "WENGIN=60"}, 0x60},
      {{"WENGIN=1f", "WENGIN=62"}, 0x62},  // lower-case digit: skipped, the later one counts
      {{"WENGIN=1f"}, 0xF4},
      {{"WENGIN=A0XYZ"}, 0xA0},  // characters after the two digits are ignored
      {{"WENGIN=6"}, 0xF4},
      {{"WENGINE=60"}, 0xF4},
      {{"XWENGIN=60"}, 0xF4},
  };
  for (const InterruptCase& c : cases) {
    // Each case gets its own environment, with the whole list handed over in order, because the
    // case with two WENGIN entries depends on both.
    FakeEnvironment env(c.env);
    EXPECT_EQ(findEngineInterrupt(env), c.expected) << ::testing::PrintToString(c.env);
  }
}

// The Pc takes the clock and the keyboard in its initialiser, so both must be declared before it.
// Engines and clients are locals of each test, so a test can choose the vector and set variables
// before the client exists.
struct ClientFixture : ::testing::Test {
  VirtualClock clock;
  NoKeyboard keyboard;
  Pc pc{clock, keyboard};
  FakeEnvironment env;
};

// The result is -1000 in sixteen bits: 65536 - 1000 = 64536 = 0xFC18.
TEST_F(ClientFixture, AbsentSignatureGivesMinus1000WithoutAnyInterruptForTheWholeRun) {
  RecordingEngine engine(pc.vectors(), pc.farMemory(), 0xF4, /*withSignature=*/false);
  EngineClient client(pc.vectors(), pc.farMemory(), env);
  EXPECT_EQ(engineOpen(client), 0xFC18);
  EXPECT_EQ(enginePutText(client, 1, 0, 0, 0xE1, "x"), 0xFC18);
  EXPECT_TRUE(client.absent);
  // An engine installed later is not looked for again.
  RecordingEngine late(pc.vectors(), pc.farMemory(), 0xF4, true);
  // The late engine has its signature at the same vector, so a second search would find it and
  // this call would no longer give 0xFC18.
  EXPECT_EQ(engineClose(client), 0xFC18);
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_TRUE(late.calls.empty());
  EXPECT_EQ(readKey(client, 1), 0);  // no entry table: nothing to call
}

TEST_F(ClientFixture, EngineAtTheWenginVectorIsCalledWithCodeAndBlock) {
  env.set("WENGIN", "61");
  RecordingEngine engine(pc.vectors(), pc.farMemory(), 0x61);
  EngineClient client(pc.vectors(), pc.farMemory(), env);
  // The engine's own result must come back from the client call unchanged.
  engine.nextResult = 7;
  EXPECT_EQ(enginePutText(client, 3, 4, 5, 0xE5, "ABC"), 7);
  ASSERT_EQ(engine.calls.size(), 1u);
  const auto& put = engine.calls[0];
  EXPECT_EQ(put.code, 0x010B);
  EXPECT_EQ(put.word[1], 3);
  EXPECT_EQ(put.word[2], 4);
  EXPECT_EQ(put.word[3], 5);
  EXPECT_EQ(put.word[4], 0xE5);
  EXPECT_EQ(put.textB, "ABC");
  // The block is cleared before every call: nothing of the previous one remains.
  engineCloseWindow(client, 2);
  const auto& close = engine.last(0x0003);
  // The text call had 4 in word 2, 0xE5 in word 4 and a text behind b. Closing a window sets none
  // of these, so any value left over would show here.
  EXPECT_EQ(close.word[1], 2);
  EXPECT_EQ(close.word[2], 0);
  EXPECT_EQ(close.word[4], 0);
  EXPECT_TRUE(close.b.isNull());
}

TEST_F(ClientFixture, WindowDescriptionOfColourWord12C) {
  RecordingEngine engine(pc.vectors(), pc.farMemory());
  EngineClient client(pc.vectors(), pc.farMemory(), env);
  engineOpenWindow(client, {12, "HELP", 1, 13, 11, 78, 0x12C});
  const auto& w = engine.last(0x0002).word;
  // Words 4 and 5 are sums: 13 + 11 = 24 and 1 + 78 = 79. Words 2 and 3 hold the two position
  // values in the opposite order to the initialiser. The colour word 0x12C is split up: its low
  // digit 0xC gives 12 in word 10, the next digit gives 2 in word 9, and bit 8, being set, gives 1
  // in word 11.
  const std::array<std::uint16_t, 14> expected = {0, 12, 13, 1, 24, 79, 11, 78, 0, 2, 12, 1, 0, 10};
  // Word 0 is left out of the comparison, so the leading 0 in the expected list is only a filler
  // that keeps the indexes aligned.
  for (std::size_t n = 1; n < expected.size(); ++n) EXPECT_EQ(w[n], expected[n]) << "w" << n;
  EXPECT_EQ(engine.last(0x0002).textB, "HELP");
  EXPECT_TRUE(engine.last(0x0002).c.isNull());
  engineOpenWindow(client, {0, "", 0, 0, 22, 79, 0x02C});
  EXPECT_TRUE(engine.last(0x0002).b.isNull());    // no title
  EXPECT_EQ(engine.last(0x0002).word[11], 0xE1);  // bit 8 clear
}

TEST_F(ClientFixture, TextsAreReadBackThroughTheBuffer) {
  RecordingEngine engine(pc.vectors(), pc.farMemory());
  EngineClient client(pc.vectors(), pc.farMemory(), env);
  engine.rows[{3, 2}] = "ROW TEXT";
  EXPECT_EQ(engineGetText(client, 3, 2), "ROW TEXT");
  // The recording engine answers with the whole row whatever range is asked for, so the limits 4
  // and 7 can only be checked in the words of the call.
  EXPECT_EQ(engineGetTextRange(client, 3, 2, 4, 7), "ROW TEXT");
  const auto& range = engine.last(0x0117);
  EXPECT_EQ(range.word[3], 4);
  EXPECT_EQ(range.word[4], 7);
  engineScroll(client, enginefn::kScrollDown, 5);
  EXPECT_EQ(engine.last(0x0119).word[1], 5);
  // The caller passes no such value; the client fills in word 3 itself.
  EXPECT_EQ(engine.last(0x0119).word[3], 1);
}

TEST_F(ClientFixture, EntryTableFilledBy0403AndReadKeyUsesTheEntries) {
  RecordingEngine engine(pc.vectors(), pc.farMemory());
  EngineClient client(pc.vectors(), pc.farMemory(), env);
  engineOpen(client);
  engineGetEntries(client);
  // The block points at the client's own table, which the engine fills and readKey then calls
  // through.
  EXPECT_EQ(engine.last(0x0403).a, client.entriesAddress);

  engine.typedAhead = {0x41};
  EXPECT_EQ(readKey(client, 4), 0x41);  // a waiting key at once, no key-window handling
  // The first look already finds the key, so the flags are not asked for and nothing waits.
  EXPECT_EQ(engine.entryCalls.size(), 1u);

  // The record is emptied before each case so that the counts and indexes below belong to one
  // readKey alone.
  engine.entryCalls.clear();
  engine.keys = {0x0D};
  engine.flags = 0;
  EXPECT_EQ(readKey(client, 4), 0x0D);
  ASSERT_EQ(engine.entryCalls.size(), 4u);  // look, flags, make key window, wait
  EXPECT_EQ(engine.entryCalls[1].entry, 1);
  EXPECT_EQ(engine.entryCalls[2].entry, 2);
  EXPECT_EQ(engine.entryCalls[2].args, std::vector<std::uint16_t>{4});
  EXPECT_EQ(engine.entryCalls[3].args[2], 0);  // mode 0: wait

  engine.entryCalls.clear();
  engine.keys = {0x1B};
  engine.flags = 0x0004;  // already the key window
  EXPECT_EQ(readKey(client, 4), 0x1B);
  // With flag 0x0004 set the step that makes the key window falls away: look, flags, wait.
  EXPECT_EQ(engine.entryCalls.size(), 3u);

  engine.entryCalls.clear();
  engine.keys = {0x20};
  EXPECT_EQ(readKey(client, 0), 0x20);  // window 0: no flags asked
  // Only the look and the wait remain.
  EXPECT_EQ(engine.entryCalls.size(), 2u);

  entrySetCursor(client, 2, 3, 4);
  ASSERT_FALSE(engine.entryCalls.empty());
  EXPECT_EQ(engine.entryCalls.back().entry, 4);
  EXPECT_EQ(engine.entryCalls.back().args, (std::vector<std::uint16_t>{2, 3, 4}));
}

TEST_F(ClientFixture, KeyLabelTableHasTenEntriesOfTenBytes) {
  RecordingEngine engine(pc.vectors(), pc.farMemory());
  EngineClient client(pc.vectors(), pc.farMemory(), env);
  std::array<KeyLabel, 10> labels;
  labels[0].text = "SEARCH";
  labels[2].text = "FILL";
  engineSetKeyLabels(client, 9, labels);
  const auto& call = engine.last(0x0301);
  EXPECT_EQ(call.word[1], 9);
  // Ten entries of ten bytes make the 100 bytes asked for. In each entry bytes 0 to 3 hold the far
  // pointer to the text, and the words at 4, 6 and 8 follow it.
  const std::uint8_t* table = pc.farMemory().resolve(call.b, 100);
  ASSERT_NE(table, nullptr);
  // Words are stored low byte first, so the bytes 06 00 read as 6.
  auto word = [&](std::size_t at) { return table[at] | (table[at + 1] << 8); };
  auto label = [&](std::size_t i) {
    const FarPtr p{static_cast<std::uint16_t>(word(10 * i)),
                   static_cast<std::uint16_t>(word(10 * i + 2))};
    // Seven bytes are six characters and the closing NUL; the string is built up to that NUL, so
    // each label must be terminated.
    return std::string(reinterpret_cast<const char*>(pc.farMemory().resolve(p, 7)));
  };
  EXPECT_EQ(label(0), "SEARCH");
  // Short texts are padded with spaces to six characters, and an empty one becomes six spaces.
  EXPECT_EQ(label(2), "FILL  ");
  EXPECT_EQ(label(1), "      ");
  EXPECT_EQ(word(4), 5);   // state: labelled
  // Entry 1 starts at byte 10, so its state is at 10 + 4 = 14.
  EXPECT_EQ(word(14), 1);  // state: blank
  EXPECT_EQ(word(6), 6);   // width
  EXPECT_EQ(word(8), 0);
  EXPECT_EQ(engineCreateKeyLabels(client), 0);
  EXPECT_EQ(engine.last(0x0300).word[1], 23);
}

}  // namespace
}  // namespace kvr7
