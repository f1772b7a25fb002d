// BS, BT, C, D and M against a scripted programmer whose buffer the dump reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "cli_fixture.h"

namespace kvr7::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The peer's buffer is 80000 hex bytes, all FF until a test writes to it, and the hook serves SB
// reads straight from it. The hook hands every other line back to the reply table, so set, clear
// and move commands get scripted or default answers and never change these bytes.
struct BufferCommands : CliFixture {
  BufferCommands() : buffer(0x80000, 0xFF) {
    peer.hook = [this](const std::string& line) -> std::optional<std::string> {
      unsigned long start = 0, end = 0;
      if (std::sscanf(line.c_str(), "SB%lX,%lX", &start, &end) != 2) return {};
      // The count goes up before the comparison, so escAtRow counts rows from 1 and its default of
      // -1 never matches. The key goes in at the present virtual time, before the reply is
      // returned, so this row still arrives whole.
      if (++rowReads == escAtRow) keyboard.press(27, clock.nowUs());
      // The end address is inclusive, hence the + 1: SB3,F yields 13 bytes, from 3 to F.
      std::string bytes(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                        buffer.begin() + static_cast<std::ptrdiff_t>(end) + 1);
      if (shortRowAt == static_cast<long>(start)) bytes.pop_back();
      return bytes;
    };
  }
  // Cuts off the banner and version lines before the dump heading. If the heading is absent the
  // result is empty, so the caller's comparison fails instead of substr throwing.
  std::string dumpOf(const std::string& command) {
    run({command, "Q"});
    const std::string o = out();
    const std::size_t from = o.find("*Dump buffer RAM\n");
    return from == std::string::npos ? std::string() : o.substr(from);
  }
  std::vector<std::uint8_t> buffer;
  long shortRowAt = -1;  // the row read at this start gets one byte less
  int rowReads = 0;
  int escAtRow = -1;  // ESC is pressed while this row is read
};

const std::string kHeading =
    "*Dump buffer RAM\n  Add +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +A +B +C +D +E +F\n";

TEST_F(BufferCommands, DumpAlignsRowsToSixteen) {
  for (int i = 0; i < 0x12; ++i) buffer[static_cast<std::size_t>(3 + i)] = std::uint8_t(0x41 + i);
  // The first row has three missing cells of three blanks each, and the character column is
  // shifted by three as well. The second row, 10 to 14, holds the last five bytes, 4E to 52.
  EXPECT_EQ(dumpOf("D3,14"), kHeading +
                                 "00000          41 42 43 44 45 46 47 48 49 4A 4B 4C 4D    "
                                 "ABCDEFGHIJKLM\n"
                                 "00010 4E 4F 50 51 52                                  NOPQR\n"
                                 "     \rOK\n\n");
  // Each row is asked for on its own and cut to the wanted range, not read as a full sixteen
  // bytes.
  EXPECT_EQ(peer.commandLines(), (std::vector<std::string>{"SB3,F", "SB10,14"}));
}

TEST_F(BufferCommands, DumpOfOneByteKeepsTheCharacterColumn) {
  buffer[5] = 0x00;
  // Five missing cells before the byte take 15 blanks and ten after it take 30; five more blanks
  // move the dot to its place in the character column.
  EXPECT_EQ(dumpOf("D5,5"), kHeading + "00000 " + std::string(15, ' ') + "00 " +
                                std::string(30, ' ') + std::string(5, ' ') + ".\n" +
                                "     \rOK\n\n");
}

TEST_F(BufferCommands, DumpShowsControlAndHighBytesAsDots) {
  const std::uint8_t row[16] = {0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF, 'a', 0,
                                0,    0,    0,    0,    0,    0,    0,   0x0A};
  std::copy(std::begin(row), std::end(row), buffer.begin() + 0x7FFF0);
  // Bytes 20 to 7F appear as themselves, 7F included; 1F, 80 and FF turn into dots. With no end
  // address the dump runs to the end of the buffer, so 7FFF0 gives exactly one row.
  EXPECT_THAT(dumpOf("D7FFF0"), HasSubstr("7FFF0 1F 20 7E 7F 80 FF 61 00 00 00 00 00 00 00 00 0A "
                                          ". ~\x7f..a.........\n"));
}

TEST_F(BufferCommands, DumpArgumentErrors) {
  // In order: one past the last address 7FFFF, an end below the start, an end that is not
  // hexadecimal, and one field too many.
  const std::pair<const char*, const char*> cases[] = {
      {"D80000", "ERROR: アドレスの指定が誤り\n\n"},
      {"D10,F", "ERROR: アドレスの指定が誤り\n\n"},
      {"D0,XYZ", "ERROR: アドレスの指定が誤り\n\n"},
      {"D0,1,2", "ERROR: パラメ－タの数が違います\n"},
  };
  for (const auto& [command, error] : cases) {
    errStream.clear();
    controller->response = {};
    runKvr7c(*controller, {command, "Q"});
    EXPECT_EQ(err(), cp(error)) << command;
  }
  EXPECT_TRUE(peer.onlyGreetings());
}

TEST_F(BufferCommands, TheWholeDumpStopsAtEsc) {
  // Row 100 starts at 99 * 16 = 1584, which is 630 hex. The address 00640 is already printed when
  // ESC is noticed, so it stands there without bytes.
  escAtRow = 100;
  EXPECT_EQ(run({"D", "Q"}), 1);
  const std::string o = out();
  // The row being read is shown; ESC is seen before the next one is asked for.
  EXPECT_NE(o.find("00630 FF"), std::string::npos);
  EXPECT_NE(o.find("\n00640      \rWARNING: user break\n\n"), std::string::npos);
  EXPECT_EQ(rowReads, 100);
}

TEST_F(BufferCommands, TheWholeDumpHas32768Rows) {
  EXPECT_EQ(run({"D", "Q"}), 0);
  EXPECT_EQ(rowReads, 32768);
  EXPECT_THAT(out(), HasSubstr("\n7FFF0 FF FF"));
  ASSERT_FALSE(peer.commandLines().empty());
  EXPECT_EQ(peer.commandLines().back(), "SB7FFF0,7FFFF");
}

TEST_F(BufferCommands, ARowWhoseBytesDoNotAllComeEndsTheDump) {
  // Of the rows 0, 10, 20 and 30 the second comes one byte short. None of its bytes are shown, and
  // the later rows are not printed.
  shortRowAt = 0x10;
  EXPECT_EQ(run({"D0,3F", "Q"}), 1);
  const std::string o = out();
  EXPECT_THAT(o, HasSubstr("00000 FF"));
  EXPECT_THAT(o, Not(HasSubstr("00010 FF")));
  EXPECT_THAT(o, Not(HasSubstr("00020")));
  EXPECT_EQ(err(), cp("ERROR: 通信エラ－：ケ－ブル、電源を確認してください\n"));
}

TEST_F(BufferCommands, StartAddressAndType) {
  peer.answer("US2", "00:12340,0\r\n");
  peer.answer("TW5", "00\r\n");
  // The first BS shows the address the greeting's US2 reported. BSXYZ causes neither an error nor
  // a command, BS1,2 has a field too many and BT 2 names no valid type. Errors at the prompt do
  // not end the run, so the status is 0.
  EXPECT_EQ(run({}, "BS\nBSXYZ\nbs100\nBS1,2\nBT\nbt high\nBT 2\nBT\nQ\n"), 0);
  const std::string o = out();
  EXPECT_THAT(o, HasSubstr("*Set Buffer start address\nOK: start address = 12340\n     \r\n"));
  EXPECT_THAT(o, HasSubstr("OK: start address = 00100\n"));
  EXPECT_THAT(o, HasSubstr("*Buffer type\nOK: Even = Low\n"));
  EXPECT_THAT(o, HasSubstr("*Buffer type\nOK: Even = High\n"));
  EXPECT_EQ(peer.commandLines(), (std::vector<std::string>{"BS100", "TW1"}));
  EXPECT_EQ(err(), cp("ERROR: パラメ－タの数が違います\nERROR: パラメ－タエラ－\n"));
  EXPECT_EQ(controller->state.bufferStart, 0x100u);
  EXPECT_EQ(controller->state.bufferType, 1);
}

TEST_F(BufferCommands, ARejectedTypeKeepsTheOldOne) {
  // The programmer refuses the change, so the state stays 0 and the following BT still shows Low.
  peer.answer("TW1", "05\r\n");
  EXPECT_EQ(run({}, "BTH\nBT\nQ\n"), 0);
  EXPECT_EQ(err(), "ERROR: return of Z9100 is 05\n");
  EXPECT_THAT(out(), HasSubstr("OK: Even = Low\n"));
  EXPECT_EQ(controller->state.bufferType, 0);
}

TEST_F(BufferCommands, ClearIgnoresTheRestOfTheLine) {
  EXPECT_EQ(run({"Cwhatever", "Q"}), 0);
  EXPECT_THAT(out(), HasSubstr("*Buffer clear\n     \rOK\n\n"));
  EXPECT_EQ(peer.commandLines(), std::vector<std::string>{"CL"});
  // The greeting accounts for one WAIT, the clear for the other.
  EXPECT_EQ(con(), "WAIT\rWAIT\r");
}

TEST_F(BufferCommands, MoveShowsConfirmsAndSends) {
  // An empty first field counts as address 0, and an empty line answers the question with yes. The
  // third move is declined with n, so only two BM lines go out.
  EXPECT_EQ(run({}, "M00,ff,100\ny\nM,ff,100\n\nM0,1,2\nn\nQ\n"), 0);
  EXPECT_THAT(out(), HasSubstr(cp("*ムーブ:指定したアドレス間のデータをコピーします\n"
                                  "  転送元開始アドレス= 00000H\n"
                                  "  転送元終了アドレス= 000FFH\n"
                                  "  転送先開始アドレス= 00100H\n"
                                  "  Set parameter OK? (Y/N)-->     \rOK\n\n")));
  EXPECT_EQ(peer.commandLines(), (std::vector<std::string>{"BM0,FF,100", "BM0,FF,100"}));
}

TEST_F(BufferCommands, MoveArgumentErrors) {
  // Only the start may be left empty, not the end or the destination. The last two cases have a
  // start above the end and an end beyond the buffer.
  const std::pair<const char*, const char*> cases[] = {
      {"M00,ff", "ERROR: パラメ－タの数が違います\n"},
      {"M0,,100", "ERROR: パラメ－タの数が違います\n"},
      {"M0,ff,", "ERROR: パラメ－タの数が違います\n"},
      {"M100,ff,0", "ERROR: アドレスの指定が誤り\n\n"},
      {"M0,fffff0,0", "ERROR: アドレスの指定が誤り\n\n"},
  };
  for (const auto& [command, error] : cases) {
    errStream.clear();
    runKvr7c(*controller, {command, "Q"});
    EXPECT_EQ(err(), cp(error)) << command;
  }
  EXPECT_TRUE(peer.onlyGreetings());
}

TEST_F(BufferCommands, MoveErrorStatusOfTheProgrammer) {
  // The key BM matches by mnemonic, whatever addresses follow it.
  peer.answer("BM", "16\r\n");
  EXPECT_EQ(run({"M0,F,10", "Q"}), 1);
  EXPECT_THAT(out(), HasSubstr("WARNING: erase error\n"));
}

}  // namespace
}  // namespace kvr7::test
