// T, B, W/R/P/V and E against a scripted programmer: the lines sent and what is shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_fixture.h"

namespace kvr7::test {
namespace {

using ::testing::HasSubstr;

// Scripted answers to US0. The field after the status is the device code that T prints (27, 5A,
// C1). The fourth field goes with the kind T names: 00 gives EPROM, 10 EEPROM and 20 FLASH MEMORY.
// The last field is 1 for the word-wide device, whose verify error is shown with four-digit data.
constexpr const char* kEprom32K = "00:27,ABC,X256,00,0\r\n";
constexpr const char* kEeprom = "00:5A,ABC,28C256,10,0\r\n";
constexpr const char* kFlash = "00:C1,ABC,29F010,20,0\r\n";
constexpr const char* kWordEprom = "00:E1,ABC,27C1024,00,1\r\n";
// Status 00 with a dash in place of the fields is a successful query that finds no device
// selected. T, B and P must then report the missing selection without sending a line.
constexpr const char* kNone = "00:-\r\n";

// One row of the table: what the programmer answers, what the user enters, and the traffic and
// texts that must follow. SendsAndShows reads the rows by field, so a new command needs only a new
// row.
struct CommandCase {
  std::string name;
  std::string device;       // the US0 answer
  // When left empty, the test supplies 07FFF, the last address of a 32 KB device.
  std::string lastAddress;  // the US1 answer
  // These are registered after the US0 and US1 answers. A key may be the whole line, as TS99, or
  // just the mnemonic: "BL" answers the line BL0,1FF.
  std::map<std::string, std::string> replies;
  // Addresses are hexadecimal, and a field left out takes its default. With a last address of
  // 7FFF, "B,1FF" becomes BL0,1FF and "R,,E" becomes RD0,7FFF,2, where the final digit is the
  // mode: 0 for ALL, 1 for odd, 2 for even. "V0,10000" on a device ending at FFFF is refused
  // because the end lies one past the last address.
  std::string command;
  // Each answer carries its own newline. A bare newline counts as yes: EraseEepromWholeAsks
  // answers that way and still expects ER0,7FFF to be sent.
  std::string answers;            // typed after the command (interactive when not empty)
  // Compared whole and in order, so an empty list proves that a bad argument or a declined
  // question stopped the command before anything was sent.
  std::vector<std::string> sent;  // command lines after the greeting
  std::string shown;              // part of standard output (UTF-8)
  std::string error;              // standard error (UTF-8)
};

// GoogleTest calls this to describe the parameter of a failing row; without it the struct would be
// dumped as raw bytes.
void PrintTo(const CommandCase& tc, std::ostream* os) {
  *os << tc.name;
}

// CliFixture is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class DeviceCommand : public CliFixture, public ::testing::WithParamInterface<CommandCase> {};

// Scripts the programmer, runs the one command followed by Q, then compares the traffic, part of
// standard output and the whole of standard error. Warnings belong to standard output, so a
// warning sent to the error stream fails the last check.
TEST_P(DeviceCommand, SendsAndShows) {
  const CommandCase& tc = GetParam();
  // The answers must be in place before run(), because the start-up queries already use them to
  // fill the controller state.
  peer.answer("US0", tc.device);
  peer.answer("US1", tc.lastAddress.empty() ? "00:07FFF\r\n" : tc.lastAddress);
  for (const auto& [text, reply] : tc.replies) peer.answer(text, reply);
  // Questions are asked at the prompt but not for a command list. EraseError therefore reaches
  // ER0,7FFF with no answer given, while EraseEepromWholeAsks has to supply one.
  if (tc.answers.empty()) {
    run({tc.command, "Q"});
  } else {
    // The answers must stand between the command and Q, because questions and commands read from
    // the same input. A question too many would swallow the Q.
    run({}, tc.command + "\n" + tc.answers + "Q\n");
  }
  EXPECT_EQ(peer.commandLines(), tc.sent);
  EXPECT_THAT(out(), HasSubstr(cp(tc.shown)));
  EXPECT_EQ(err(), cp(tc.error));
}

// The five blanks and the carriage return overwrite a progress text such as WAIT at the start of
// the line before the result is printed.
const std::string kOk = "     \rOK\n\n";
// The ending for commands that have already printed their own result, such as the code line of T
// or the sum of W: the line is wiped and closed without a second OK.
const std::string kReported = "     \r\n";

// Erase depends on the kind of device. An EPROM is refused, an EEPROM gets a range (ER0,1FF), and
// flash gets a bare ER after a question. For flash even "E," is an error, since the comma alone
// makes it more than a command without arguments. For T, status 21 is a known warning, while the
// unexpected 05 is reported by number on standard error.
INSTANTIATE_TEST_SUITE_P(
    Commands, DeviceCommand,
    ::testing::Values(
        CommandCase{"TShowsTheSelectedDevice",
                    kEprom32K,
                    "",
                    {},
                    "T",
                    "",
                    {"US0", "US1", "US2"},
                    "*Device select\nOK: code = 27  32KBYTE EPROM\n" + kReported,
                    ""},
        CommandCase{"TSelectsAndRefreshes",
                    kNone,
                    "",
                    {{"TS5A", "00:07FFF\r\n"}, {"US0", kEeprom}},
                    "t5a",
                    "",
                    {"TS5A", "US0", "US1", "US2"},
                    "OK: code = 5A  32KBYTE EEPROM\n",
                    ""},
        CommandCase{"TWithoutAnyDevice",
                    kNone,
                    "",
                    {},
                    "T",
                    "",
                    {},
                    "*Device select\n",
                    "ERROR: デバイスセレクトされていません\n"},
        CommandCase{"TCodeTooLong",
                    kEprom32K,
                    "",
                    {},
                    "T127",
                    "",
                    {},
                    "*Device select\n",
                    "ERROR: パラメ－タエラ－\n"},
        CommandCase{"TUnknownCode",
                    kEprom32K,
                    "",
                    {{"TS99", "21\r\n"}},
                    "T99",
                    "",
                    {"TS99"},
                    "     \rWARNING: This code is not\n\n",
                    ""},
        CommandCase{"TOtherStatus",
                    kEprom32K,
                    "",
                    {{"TS99", "05\r\n"}},
                    "T99",
                    "",
                    {"TS99"},
                    "",
                    "ERROR: return of Z9100 is 05\n"},
        CommandCase{"FlashAndWordShown",
                    kFlash,
                    "00:1FFFF\r\n",
                    {},
                    "T",
                    "",
                    {"US0", "US1", "US2"},
                    "OK: code = C1  128KBYTE FLASH MEMORY\n",
                    ""},
        CommandCase{"BlankCheckDefaults",
                    kEprom32K,
                    "",
                    {},
                    "B",
                    "",
                    {"BL0,7FFF"},
                    "*Blank check\n" + kOk,
                    ""},
        CommandCase{
            "BlankCheckNotBlank",
            kEprom32K,
            "",
            {{"BL", "10:00123,7F\r\n"}},
            "B,1FF",
            "",
            {"BL0,1FF"},
            "WARNING: blank error address - data\n" + std::string(21, ' ') + " 00123H -  7FH\n\n",
            ""},
        CommandCase{"BlankCheckWithoutDevice",
                    kNone,
                    "",
                    {},
                    "B",
                    "",
                    {},
                    "*Blank check\n",
                    "ERROR: デバイスセレクトされていません\n"},
        CommandCase{"BlankCheckBadAddress",
                    kEprom32K,
                    "",
                    {},
                    "B0,XYZ",
                    "",
                    {},
                    "",
                    "ERROR: アドレスの指定が誤り\n\n"},
        CommandCase{"WriteAsksAndSums",
                    kEprom32K,
                    "",
                    {{"WT", "00:7F3A\r\n"}},
                    "W",
                    "y\n",
                    {"WT0,7FFF,0"},
                    "*Write device\n  start address = 00000H\n  end address   = 07FFFH\n"
                    "  mode          = ALL\n  Set parameter OK? (Y/N)-->OK: SUM = 7F3AH\n" +
                        kReported,
                    ""},
        CommandCase{"WriteDeclined", kEprom32K, "", {}, "W", "n\n", {}, "(Y/N)-->" + kReported, ""},
        CommandCase{"ProgramOddRange",
                    kEprom32K,
                    "",
                    {{"PG", "00:0001\r\n"}},
                    "P0,FF,odd",
                    "",
                    {"PG0,FF,1"},
                    "  mode          = ODD\n",
                    ""},
        CommandCase{"ReadEven",
                    kEprom32K,
                    "",
                    {{"RD", "00:0001\r\n"}},
                    "R,,E",
                    "",
                    {"RD0,7FFF,2"},
                    "*Read device\n",
                    ""},
        CommandCase{"StartAfterEnd",
                    kEprom32K,
                    "",
                    {},
                    "W100,50",
                    "",
                    {},
                    "",
                    "ERROR: アドレスの指定が誤り\n\n"},
        CommandCase{"EndBeyondDevice",
                    kEprom32K,
                    "00:0FFFF\r\n",
                    {},
                    "V0,10000",
                    "",
                    {},
                    "*Compare device\n",
                    "ERROR: アドレスの指定が誤り\n\n"},
        CommandCase{
            "BadMode", kEprom32K, "", {}, "W0,FF,X", "", {}, "", "ERROR: パラメ－タエラ－\n"},
        CommandCase{"TooManyFields",
                    kEprom32K,
                    "",
                    {},
                    "W0,FF,A,1",
                    "",
                    {},
                    "",
                    "ERROR: パラメ－タの数が違います\n"},
        CommandCase{"VerifyErrorOnAWordDevice",
                    kWordEprom,
                    "00:0FFFF\r\n",
                    {{"CP", "12:00100,1234,0A55\r\n"}},
                    "V",
                    "",
                    {"CP0,FFFF,0"},
                    "WARNING: verify error  address :  RAM  -  ROM\n" + std::string(22, ' ') +
                        "  00100H : 1234H - 0A55H\n\n",
                    ""},
        CommandCase{"OperationWithoutDevice",
                    kNone,
                    "",
                    {},
                    "P",
                    "",
                    {},
                    "",
                    "ERROR: デバイスセレクトされていません\n"},
        CommandCase{"EraseEprom",
                    kEprom32K,
                    "",
                    {},
                    "E",
                    "",
                    {},
                    "*Erase device\n",
                    "ERROR: ＥＰＲＯＭはデ－タ消去できません\n"},
        CommandCase{"EraseEepromRange",
                    kEeprom,
                    "",
                    {},
                    "E0,1FF",
                    "",
                    {"ER0,1FF"},
                    "  start address = 00000H\n  end address   = 001FFH\n" + kOk,
                    ""},
        CommandCase{"EraseEepromWholeAsks",
                    kEeprom,
                    "",
                    {},
                    "E",
                    "\n",
                    {"ER0,7FFF"},
                    "  Set parameter OK? (Y/N)-->" + kOk,
                    ""},
        CommandCase{"EraseEepromStartAfterEnd",
                    kEeprom,
                    "",
                    {},
                    "E200,100",
                    "",
                    {},
                    "",
                    "ERROR: アドレスの指定が誤り\n\n"},
        CommandCase{"EraseFlashAsks",
                    kFlash,
                    "",
                    {},
                    "E",
                    "y\n",
                    {"ER"},
                    "*Erase device\n  OK? (Y/N)-->" + kOk,
                    ""},
        CommandCase{"EraseFlashRefusesARange",
                    kFlash,
                    "",
                    {},
                    "E0,FF",
                    "",
                    {},
                    "",
                    "ERROR: パラメ－タの数が違います\n"},
        CommandCase{"EraseFlashRefusesEvenEmptyFields",
                    kFlash,
                    "",
                    {},
                    "E,",
                    "",
                    {},
                    "*Erase device\n     \r",
                    "ERROR: パラメ－タの数が違います\n"},
        CommandCase{"EraseError",
                    kEeprom,
                    "",
                    {{"ER", "16\r\n"}},
                    "E",
                    "",
                    {"ER0,7FFF"},
                    "WARNING: erase error\n",
                    ""}),
    [](const ::testing::TestParamInfo<CommandCase>& param) { return param.param.name; });

using DeviceCommandFixture = CliFixture;

// A write that gets no reply must keep watching the keyboard. When Esc arrives, the program sends
// the escape byte to the programmer, reports the break and ends the command list with exit code 1.
TEST_F(DeviceCommandFixture, EscBreaksOffALongOperation) {
  peer.answer("PG", "");  // the programmer is busy until the break
  // Key 27 is Esc, due at 60,000,000 microseconds, one minute on the fixture's clock.
  keyboard.press(27, 60'000'000);
  EXPECT_EQ(run({"P", "Q"}), 1);
  EXPECT_EQ(peer.commandLines(), (std::vector<std::string>{"PG0,7FFF,0", "\x1b"}));
  EXPECT_THAT(out(), HasSubstr("     \rWARNING: user break\n\n"));
  // Shows that the wait lasted until the key press and that no shorter timeout ended it.
  EXPECT_GE(clock.nowUs(), 60'000'000u);
}

// Status 21 must leave the earlier selection usable. The plain T that follows still shows device
// 27, and the stored code and last address are those from start-up.
TEST_F(DeviceCommandFixture, ARejectedSelectionKeepsTheState) {
  peer.answer("TS99", "21\r\n");
  // At the prompt a failed command does not end the session, so the exit code is the 0 of Q. In a
  // command list a failure gives 1.
  EXPECT_EQ(run({}, "T99\nT\nQ\n"), 0);
  EXPECT_THAT(out(), HasSubstr("OK: code = 27  32KBYTE EPROM\n"));
  EXPECT_EQ(controller->state.deviceCode, 0x27);
  EXPECT_EQ(controller->state.lastAddress, 0x7FFFu);
}

// Without a device the selection, code and class stay zero, but the answers to US1 and US2 are
// still stored: "00:00100,1" gives buffer start 0x100 and buffer type 1.
TEST_F(DeviceCommandFixture, NoDeviceAtStartUpLeavesTheRecordAtZero) {
  peer.answer("US0", kNone);
  peer.answer("US1", "00:0FFFF\r\n");
  peer.answer("US2", "00:00100,1\r\n");
  // Q is the sole command, so whatever the state holds afterwards was read during start-up.
  EXPECT_EQ(run({"Q"}), 0);
  const ControllerState& s = controller->state;
  EXPECT_EQ(s.deviceSelected, 0);
  EXPECT_EQ(s.deviceCode, 0);
  EXPECT_EQ(s.deviceClass, 0);
  EXPECT_EQ(s.lastAddress, 0xFFFFu);
  EXPECT_EQ(s.bufferStart, 0x100u);
  EXPECT_EQ(s.bufferType, 1);
  // None of the three answers above carries the version, so this checks that a missing device does
  // not stop it from being read.
  EXPECT_EQ(s.romVersion, "1.20");
}

}  // namespace
}  // namespace kvr7::test
