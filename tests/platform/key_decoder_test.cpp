// The key decoder from the bytes real terminals send.
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/terminal/keyboard.h"

namespace kvr7::test {
namespace {

using Codes = std::vector<int>;

// Drains every key that is ready, in typed order, so a second call in the same test sees only what
// came since. Bytes still held as a possible sequence are not ready and stay in the decoder.
Codes takeAll(KeyDecoder& decoder) {
  Codes codes;
  while (decoder.hasKey()) codes.push_back(decoder.takeKey());
  return codes;
}

// The codes of shifted F1 to F10 follow one another from here, each sent after a 0: Shift+F10 is
// 0x54 + 9 = 0x5D.
constexpr std::uint8_t kShiftF1 = 0x54;

struct Case {
  // Only a label for failure messages; the decoder is never told which terminal is typing.
  const char* terminal;
  // Ends at its NUL, so a case cannot hold a zero byte.
  const char* bytes;
  // A key without a character is two entries, 0 and its scan code; the double-byte character of
  // the UTF-8 case is two as well, lead byte first.
  Codes codes;
};

// Each case is typed at once; then nothing more comes (a held ESC has had its time).
const Case kCases[] = {
    {"plain", "aZ\r", {'a', 'Z', 13}},
    {"plain", "\x7f\n\t", {8, 13, 9}},
    {"control keys", "\x03\x1a\x13\x11\x1c", {3, 0x1A, 0x13, 0x11, 0x1C}},
    {"xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, scan::kF1, 0, scan::kF2, 0, scan::kF3, 0, scan::kF4}},
    {"xterm",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {0, scan::kF5, 0, scan::kF6, 0, scan::kF7, 0, scan::kF8, 0, scan::kF9, 0, scan::kF10}},
    {"xterm",
     "\x1b[1;2P\x1b[1;2Q\x1b[15;2~\x1b[21;2~",
     {0, kShiftF1, 0, kShiftF1 + 1, 0, kShiftF1 + 4, 0, kShiftF1 + 9}},
    {"xterm",
     "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F",
     {0, scan::kUp, 0, scan::kDown, 0, scan::kRight, 0, scan::kLeft, 0, scan::kHome, 0,
      scan::kEnd}},
    {"xterm application mode",
     "\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF",
     {0, scan::kUp, 0, scan::kDown, 0, scan::kRight, 0, scan::kLeft, 0, scan::kHome, 0,
      scan::kEnd}},
    {"xterm modifiers",
     "\x1b[1;5C\x1b[1;3A\x1b[3;5~\x1bO2P",
     {0, scan::kRight, 0, scan::kUp, 0, scan::kDelete, 0, kShiftF1}},
    {"xterm",
     "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[Z",
     {0, scan::kInsert, 0, scan::kDelete, 0, scan::kPgUp, 0, scan::kPgDn, 0, 0x0F}},
    {"rxvt",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~",
     {0, scan::kF1, 0, scan::kF2, 0, scan::kF3, 0, scan::kF4}},
    {"rxvt",
     "\x1b[7~\x1b[8~\x1b[23~\x1b[34~\x1b[2$",
     {0, scan::kHome, 0, scan::kEnd, 0, kShiftF1, 0, kShiftF1 + 9, 0, scan::kInsert}},
    {"linux console",
     "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {0, scan::kF1, 0, scan::kF2, 0, scan::kF3, 0, scan::kF4, 0, scan::kF5}},
    {"linux console", "\x1b[1~\x1b[4~\x1b[25~", {0, scan::kHome, 0, scan::kEnd, 0, kShiftF1 + 2}},
    {"tmux",
     "\x1bOP\x1b[15~\x1b[1;2P\x1b[1~\x1b[4~",
     {0, scan::kF1, 0, scan::kF5, 0, kShiftF1, 0, scan::kHome, 0, scan::kEnd}},
    {"ESC + digit",
     "\x1b"
     "1\x1b"
     "9\x1b"
     "0",
     {0, scan::kF1, 0, scan::kF9, 0, scan::kF10}},
    {"lone ESC", "\x1b", {27}},
    {"ESC ESC", "\x1b\x1b", {27, 27}},
    {"ESC then a key", "\x1bx\x1b\x1b[A", {27, 'x', 27, 0, scan::kUp}},
    {"unknown sequences", "\x1b[99~\x1b[?1;2c\x1b[1;5Yq", {'q'}},
    {"cut sequence", "\x1b[", {27, '['}},
    {"not a sequence", "\x1b[\x01", {27, '[', 1}},
    {"UTF-8 text",
     "\xe3\x81\x82"
     "A",
     {0x82, 0xA0, 'A'}},
};

TEST(KeyDecoder, DecodesWhatTerminalsSend) {
  for (const Case& c : kCases) {
    KeyDecoder decoder({50, true, true});
    decoder.feed(c.bytes, 1000);
    // The wait is given in milliseconds, the clock in microseconds. At 51,000 it is just over,
    // which settles what a case leaves open: the cut sequence becomes 27 and '['.
    decoder.expire(1000 + 50'000);
    EXPECT_EQ(takeAll(decoder), c.codes) << c.terminal << ": " << testing::PrintToString(c.bytes);
    // With nothing due, no byte is left waiting for a later read.
    EXPECT_EQ(decoder.dueUs(), KeyDecoder::kNothingDue) << c.terminal;
  }
}

TEST(KeyDecoder, SequencesSplitBetweenReadsComeTogether) {
  for (const Case& c : kCases) {
    const std::string bytes = c.bytes;
    // A single byte has no inner split point.
    if (bytes.size() < 2) continue;
    // Every split point, the second part arriving well within the ESC wait.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      KeyDecoder decoder({50, true, true});
      decoder.feed(std::string_view(bytes).substr(0, cut), 1000);
      // Only 9 ms after the first part, so this must not release a held ESC; if it did, the second
      // part would be read as plain keys.
      decoder.expire(10'000);
      decoder.feed(std::string_view(bytes).substr(cut), 20'000);
      // Counted from the second read, which may itself have brought the ESC that is held.
      decoder.expire(20'000 + 50'000);
      EXPECT_EQ(takeAll(decoder), c.codes) << c.terminal << " cut at " << cut;
    }
  }
}

TEST(KeyDecoder, LoneEscIsHeldForItsWaitAndNoLonger) {
  KeyDecoder decoder({30, false, false});
  decoder.feed("\x1b", 5000);
  EXPECT_FALSE(decoder.hasKey());
  // 5,000 + 30 * 1,000: the deadline on the caller's own clock.
  EXPECT_EQ(decoder.dueUs(), 35'000u);
  decoder.expire(34'999);
  EXPECT_FALSE(decoder.hasKey());
  // The deadline itself counts as expired; one microsecond earlier does not.
  decoder.expire(35'000);
  EXPECT_EQ(takeAll(decoder), Codes{27});
  // The rest of a sequence that comes after the wait is typed keys.
  decoder.feed("[A", 40'000);
  EXPECT_EQ(takeAll(decoder), (Codes{'[', 'A'}));
  // A wait starts from the read that brought the ESC, not from an earlier one.
  decoder.feed("a", 100'000);
  decoder.feed("\x1b", 200'000);
  // 200,000 + 30,000, although the 'a' of the earlier read has not been taken yet.
  EXPECT_EQ(decoder.dueUs(), 230'000u);
  // Without ESC + digit keys, ESC 1 is two keys.
  decoder.feed("1", 210'000);
  // The digit came before 230,000 and settles the ESC at once, with no call to expire().
  EXPECT_EQ(takeAll(decoder), (Codes{'a', 27, '1'}));
}

TEST(KeyDecoder, DiscardForgetsHeldBytesAndKeys) {
  KeyDecoder decoder({50, true, false});
  decoder.feed("ab\x1b", 0);
  decoder.discard();
  // Far past the 50 ms wait: an ESC that was still held would turn up here as 27.
  decoder.expire(1'000'000);
  EXPECT_FALSE(decoder.hasKey());
  EXPECT_EQ(decoder.dueUs(), KeyDecoder::kNothingDue);
}

// The keys up to the first ESC go with it; an ESC that begins a sequence is no ESC key.
TEST(KeyDecoder, TakeThroughEscapeTakesTheKeysUpToTheFirstEsc) {
  KeyDecoder decoder({50, false, false});
  decoder.feed("a\x1b[Ab", 0);
  // Finding no ESC key, the call removes nothing, as the next line shows.
  EXPECT_FALSE(decoder.takeThroughEscape());
  EXPECT_EQ(takeAll(decoder), (Codes{'a', 0, scan::kUp, 'b'}));
  decoder.feed("x\x1b", 0);
  // Makes the held ESC a key before 'y' arrives.
  decoder.expire(100'000);
  decoder.feed("y", 100'000);
  EXPECT_TRUE(decoder.takeThroughEscape());
  EXPECT_EQ(takeAll(decoder), (Codes{'y'}));
}

TEST(KeyDecoder, CursorReportOnlyWhileOneIsExpected) {
  KeyDecoder decoder;
  // The same form serves F3 with a modifier and a report of row 1, column 3; only the expectation
  // decides between them.
  decoder.feed("\x1b[1;3R", 0);
  EXPECT_EQ(takeAll(decoder), (Codes{0, scan::kF3}));
  EXPECT_FALSE(decoder.takeCursorReport());
  decoder.expectCursorReport(true);
  decoder.feed("x\x1b[12;3Ry", 0);
  // The report leaves no keys behind, and those typed around it keep their order.
  EXPECT_EQ(takeAll(decoder), (Codes{'x', 'y'}));
  const auto report = decoder.takeCursorReport();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->row, 12);
  EXPECT_EQ(report->column, 3);
  // A report is handed out once.
  EXPECT_FALSE(decoder.takeCursorReport());
}

// The second argument is the fallback for a variable that is unset, empty, negative or not a
// number; "0" is a valid delay and does not fall back.
TEST(KeyDecoder, EscDelayFromTheEnvironment) {
  EXPECT_EQ(escDelayFromEnvironment(nullptr, 50), 50u);
  EXPECT_EQ(escDelayFromEnvironment("", 50), 50u);
  EXPECT_EQ(escDelayFromEnvironment("10", 50), 10u);
  EXPECT_EQ(escDelayFromEnvironment("0", 50), 0u);
  EXPECT_EQ(escDelayFromEnvironment("abc", 50), 50u);
  EXPECT_EQ(escDelayFromEnvironment("-5", 50), 50u);
}

}  // namespace
}  // namespace kvr7::test
