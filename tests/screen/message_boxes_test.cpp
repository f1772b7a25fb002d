// The boxes, beeps, status window and critical-error handler on the real engine.
#include "screen/message_boxes.h"

#include <gtest/gtest.h>

#include "frame_harness.h"

namespace kvr7 {
namespace {

using testing::FrameHarness;

// Checks the boxes that open over a caller's window, wait for a key and leave the screen as they
// found it. The fixture opens one window and makes it current, so a count of 1 and current window
// 1 after a call mean that the box was closed and the caller's window restored. Keys are queued
// before the call, since the box reads them before it returns. What a box showed is therefore
// looked up in the snapshots, while the live screen shows what is left afterwards. The status
// window differs: it stays open and is redrawn in place.
struct BoxFixture : ::testing::Test {
  FrameHarness h;
  void SetUp() override {
    h.openScreen();
    h.openLink();
    openWindow(h.screen, "", 0, 0, 22, 79, kColourWord);
    h.screen.currentWindow = 1;
  }
};

struct ResultCase {
  ResultCode code;
  // In the rows below the fields are, in order, the flag that the sum is valid, the address, the
  // buffer RAM data, the device data and the sum.
  OperationReport report;
  // Sets the width of the buffer RAM data: with 1 the value 0x1234 appears as 1234H, with 0 the
  // value 1 appears as 01H.
  std::uint8_t wordDevice;
  std::vector<std::string> shown;  // UTF-8 texts on the box while it waits for the key
  std::vector<std::string> absent;
  // Beep tones expected: 1 for a normal end or a stop, 2 for an error, 0 for code 0x0021, which
  // shows just the key prompt.
  int tones;
};

TEST_F(BoxFixture, ResultBoxWordsAndBeeps) {
  // The first two rows carry the same sum and differ only in the flag, which alone decides whether
  // the SUM line appears. Unknown codes differ too: 0x6000 gets the question marks, 0x0077 only
  // the key prompt, both with the error beep.
  const ResultCase cases[] = {
      {0x0000, {1, 0, 0, 0, 0x7F3A}, 0, {"正常終了", " SUM = 7F3AH"}, {}, 1},
      {0x0000, {0, 0, 0, 0, 0x7F3A}, 0, {"正常終了"}, {"SUM"}, 1},
      {0x3021, {}, 0, {"受信した返り値がおかしい"}, {}, 2},
      {0x0034, {}, 0, {"処理を中止しました"}, {}, 1},
      {0x0021, {}, 0, {"何かキ－を押して下さい"}, {"エラ－"}, 0},
      {0x0010,
       {0, 0x123, 0, 0xFE, 0},
       0,
       {"ブランクエラ－", " ｱﾄﾞﾚｽ : 00123H", "  ﾃﾞ-ﾀ : FEH"},
       {},
       2},
      {0x0011,
       {0, 0x100, 0x1234, 0x0A55, 0},
       1,
       {"書き込みエラ－", " ｱﾄﾞﾚｽ : 00100H", " ﾊﾞｯﾌｧRAMﾃﾞ-ﾀ : 1234H", "   ﾃﾞﾊﾞｲｽﾃﾞ-ﾀ : A55H"},
       {},
       2},
      {0x0012, {0, 5, 1, 2, 0}, 0, {"比較エラ－", " ﾊﾞｯﾌｧRAMﾃﾞ-ﾀ : 01H"}, {}, 2},
      {0x0032, {}, 0, {"Time Out Error"}, {}, 2},
      {0x1000, {}, 0, {"送信できません"}, {}, 2},
      {0x2000, {}, 0, {"受信できません"}, {}, 2},
      {0x5000, {}, 0, {"パラメ－タ－エラ－"}, {}, 2},
      {0x5100, {}, 0, {"？？？？？？"}, {}, 2},  // the high byte alone decides
      {0xA000, {}, 0, {"ファイルフォ－マットエラ－"}, {}, 2},
      {0xC000, {}, 0, {"何かキ－を押して下さい"}, {"？"}, 2},
      {0x6000, {}, 0, {"？？？？？？"}, {}, 2},
      {0x0077, {}, 0, {"何かキ－を押して下さい"}, {"？"}, 2},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "code " << c.code);
    h.frame.report = c.report;
    h.frame.device.wordDevice = c.wordDevice;
    // One harness serves all the rows, so the counters and logs have to start empty for each.
    h.tones = 0;
    h.snapshots.clear();
    h.peer.lines.clear();
    h.keys.pressExtended(0x3B);  // a whole extended key, then one typed ahead
    h.keys.alsoPress('x');
    showResult(h.frame, c.code);
    ASSERT_EQ(h.snapshots.size(), 3u);  // the key (two bytes) and the dropped one
    for (const std::string& text : c.shown)
      EXPECT_NE(h.snapshots[0].find(text), std::string::npos) << text;
    for (const std::string& text : c.absent)
      EXPECT_EQ(h.snapshots[0].find(text), std::string::npos) << text;
    EXPECT_EQ(h.tones, c.tones);
    // The flag is used up by the box, so a sum cannot turn up again with a later result.
    EXPECT_EQ(h.frame.report.sumValid, 0);
    EXPECT_EQ(h.peer.lines, std::vector<std::string>{"ON"});  // after the key
    EXPECT_EQ(h.screen.windowCount, 1);
    EXPECT_EQ(h.screen.currentWindow, 1);
    EXPECT_FALSE(h.shows("何かキ"));
  }
}

// A line whose device went away is named in English in the result box of a communication error
// (the described text stays as it is); other results show no such rows.
TEST_F(BoxFixture, ResultBoxNamesALineThatWentAway) {
  h.frame.terminal.lineNotice = [] {
    return std::vector<std::string>{"COM1: the device went away;",
                                    "opened again at the next action"};
  };
  for (const ResultCode code : {result::kSendFailed, result::kReceiveFailed, result::kUserBreak}) {
    SCOPED_TRACE(::testing::Message() << std::hex << "code " << code);
    const bool named = code != result::kUserBreak;
    h.snapshots.clear();
    h.keys.press('x');
    showResult(h.frame, code);
    ASSERT_FALSE(h.snapshots.empty());
    const char* described = code == result::kSendFailed      ? "送信できません"
                            : code == result::kReceiveFailed ? "受信できません"
                                                             : "処理を中止しました";
    EXPECT_NE(h.snapshots[0].find(described), std::string::npos);
    EXPECT_EQ(h.snapshots[0].find("COM1: the device went away;") != std::string::npos, named);
    EXPECT_EQ(h.snapshots[0].find("opened again at the next action") != std::string::npos, named);
  }
  h.frame.terminal.lineNotice = nullptr;
}

// An ESC typed during the operation that the keyboard still holds back when the box opens does
// not close it: the box waits for a key typed after it appeared.
TEST_F(BoxFixture, ResultBoxIgnoresAKeyStillHeldFromTheOperation) {
  h.keys.typedButHeld(0x1B, 150'000);  // comes out after the box's beep
  h.keys.press('x');                   // a second later
  const std::uint64_t start = h.clock.nowUs();
  std::uint64_t closedAtUs = 0;
  // Notes the time of the first key taken while the box is on the screen; the test against 0 keeps
  // later keys from overwriting it.
  h.keys.onTake = [&] {
    if (closedAtUs == 0 && h.shows("何かキ－を押して下さい")) closedAtUs = h.clock.nowUs();
  };
  showResult(h.frame, result::kOk);
  // The hook refers to locals of this test, so it is removed before they go away.
  h.keys.onTake = nullptr;
  // The x comes a full step after the start. Had the box accepted the ESC held for 150 ms, the
  // difference would be smaller than one step.
  EXPECT_GE(closedAtUs - start, kvr7::testing::GuardedKeyboard::kStepUs)
      << "the held ESC closed the box";
}

TEST_F(BoxFixture, ConfirmAnswersOnlyToItsKeys) {
  // A key that is no answer is passed over and the next one counts: in "zN" the z is skipped and N
  // gives 0.
  const std::pair<std::string, int> cases[] = {{"x\r", 1}, {"y", 1},    {"Y", 1}, {"zN", 0},
                                               {"n", 0},   {"\x1b", 0}, {"\b", 0}};
  for (const auto& [typed, answer] : cases) {
    SCOPED_TRACE(typed);
    h.snapshots.clear();
    for (const char k : typed) h.keys.press(static_cast<unsigned char>(k));
    h.keys.alsoPress('y');  // typed ahead: dropped, not taken as the next answer
    EXPECT_EQ(confirm(h.frame, sjis(" 終了します")), answer);
    EXPECT_EQ(h.keys.left(), 0u);
    // The caller passes only the question; confirm adds the (Y/N) itself.
    EXPECT_NE(h.snapshots[0].find(" 終了します (Y/N)"), std::string::npos);
    EXPECT_EQ(h.screen.windowCount, 1);
    EXPECT_EQ(h.screen.currentWindow, 1);
  }
}

TEST_F(BoxFixture, PressAnyKeyAndProgress) {
  h.keys.pressExtended(0x48);
  pressAnyKey(h.frame, MessageId::NoSettings);
  EXPECT_EQ(h.keys.left(), 0u);
  EXPECT_NE(h.lastSnapshot().find("KVR7.SET がありません。"), std::string::npos);
  EXPECT_NE(h.lastSnapshot().find("何かキ－を押して下さい"), std::string::npos);
  EXPECT_EQ(h.screen.currentWindow, 1);

  showProgress(h.frame, 1);
  EXPECT_TRUE(h.shows("実行中"));
  EXPECT_TRUE(h.shows("ESCで中止します"));
  EXPECT_EQ(h.screen.windowCount, 2);
  EXPECT_EQ(h.screen.currentWindow, 1);  // the caller's window stays current
  showProgress(h.frame, 0);
  EXPECT_FALSE(h.shows("実行中"));
  EXPECT_EQ(h.screen.windowCount, 1);
}

TEST_F(BoxFixture, StatusWindowShowsTheSetup) {
  SelectedDevice& d = h.frame.device;
  d.selected = 1;
  d.makerName = sjis(" ＡＭＤ    ");
  d.deviceName = "27C1024";
  d.deviceType = "EP";
  d.wordDevice = 1;
  d.startAddress = 0x100;
  d.endAddress = 0xFFFF;
  d.mode = 2;
  h.frame.buffer = {0x12345, 1};
  h.frame.romVersion = "1.20";
  // A second window takes the place the menu has on the main screen, so the status window opened
  // next gets the number kStatusWindow.
  openWindow(h.screen, "", 1, 1, 11, 46, kColourWord);
  showStatus(h.frame, 0);
  EXPECT_EQ(h.screen.windowCount, kStatusWindow);
  EXPECT_EQ(h.screen.currentWindow, kStatusWindow);
  for (const char* text : {"ステ－タス", "ROMﾊﾞｰｼﾞｮﾝ    V1.20", " ﾒｰｶｰ名       ＡＭＤ", "27C1024",
                           " ﾃﾞﾊﾞｲｽ種     EPROM", " ｽﾀｰﾄｱﾄﾞﾚｽ    00100", " ｴﾝﾄﾞｱﾄﾞﾚｽ    0FFFF",
                           " ﾓｰﾄﾞ         EVEN", " ｽﾀｰﾄｱﾄﾞﾚｽ    12345", "EVEN = HIGH"}) {
    EXPECT_TRUE(h.shows(text)) << text;
  }
  // A redraw after a change replaces the lines in place; a mode outside 0-2 drops its line and
  // moves the rest up.
  d.deviceType = "FE";
  d.mode = 7;
  d.wordDevice = 0;
  // The redraw has to find the status window by itself while another window is current.
  h.screen.currentWindow = 1;
  // With 1 the existing window is reused, so the window count must not grow.
  showStatus(h.frame, 1);
  EXPECT_EQ(h.screen.windowCount, kStatusWindow);
  EXPECT_TRUE(h.shows("FLASH MEMORY"));
  EXPECT_FALSE(h.shows("ﾓｰﾄﾞ"));
  EXPECT_FALSE(h.shows("EVEN = HIGH"));
  const std::vector<std::string> lines = statusLines(h.frame);
  // Without the mode line the buffer RAM heading stands at index 7, and the last line, no longer
  // needed for a byte device, is empty.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[7], sjis("ﾊﾞｯﾌｧRAM"));
  EXPECT_EQ(lines[9], "");
}

TEST_F(BoxFixture, CriticalErrorShowsItsWordsAndTheFailingCallStillFails) {
  installCriticalErrorHandler(h.frame);
  h.dos.injectFault((h.dir.path / "RO").string(), critical::kDriveNotReady, FaultOn::Open);
  h.keys.press(' ');
  int error = 0;
  EXPECT_EQ(h.dos.open("C:\\RO\\OUT.HEX", FileMode::WriteText, &error), nullptr);
  EXPECT_NE(error, 0);
  EXPECT_EQ(h.frame.diskErrorFlag, 1);
  EXPECT_NE(h.lastSnapshot().find("ドライブの準備ができていません"), std::string::npos);
  EXPECT_EQ(h.screen.windowCount, 1);

  EXPECT_EQ(criticalErrorText(0), sjis("書き込み禁止のディスクです"));
  EXPECT_EQ(criticalErrorText(12), sjis("ディスクエラー"));
  EXPECT_EQ(criticalErrorText(13), "");
  EXPECT_EQ(criticalErrorText(-1), "");
}

bool isKvr7Row(const MessageHelp& row) {
  return row.program == "kvr7" || row.program == "both";
}

// Every text kvr7 shows in its boxes is a row of the table of messages (and so of the README):
// the result box for each result, and the words of each critical error.  The other boxes take a
// MessageId, so their texts cannot be anything but a row.
TEST_F(BoxFixture, EveryTextOfTheBoxesIsARowOfTheTable) {
  std::vector<ResultCode> codes;
  for (unsigned status = 0; status <= 0xFF; ++status) codes.push_back(ResultCode(status));
  for (unsigned category = 1; category <= 0xFF; ++category) {
    codes.push_back(ResultCode(category << 8));
  }
  int withWords = 0;
  for (const ResultCode code : codes) {
    SCOPED_TRACE(::testing::Message() << std::hex << "code " << code);
    const std::optional<MessageId> message = resultMessage(code);
    h.snapshots.clear();
    h.keys.press(' ');
    showResult(h.frame, code);
    ASSERT_FALSE(h.snapshots.empty());
    if (!message) continue;
    ++withWords;
    const MessageHelp& row = messageRow(*message);
    EXPECT_TRUE(isKvr7Row(row)) << row.text;
    EXPECT_NE(h.snapshots[0].find(std::string(row.text)), std::string::npos) << row.text;
  }
  EXPECT_GT(withWords, 0);
  for (int code = 0; code <= 12; ++code) {
    const MessageHelp* row = findMessageHelp("kvr7", utf8FromSjis(criticalErrorText(code)));
    ASSERT_NE(row, nullptr) << code;
    EXPECT_TRUE(isKvr7Row(*row)) << code;
  }
}

}  // namespace
}  // namespace kvr7
