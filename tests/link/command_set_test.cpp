// Every programmer command: its exact line, its answer fields and its results in each program.
#include "link/command_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/link/scripted_peer.h"

namespace kvr7 {
namespace {

using linktest::LinkFixture;
using linktest::programName;

// One row of the command table: the call to make, the answers queued for it, the exact bytes it
// must put on the wire and the result it must return.
struct LineCase {
  const char* name;
  Program program;
  std::function<ResultCode(Link&)> call;
  std::vector<std::string> replies;
  std::string sent;
  // A status the command knows comes back bare, as 16 from ER does (0x16). Another has 0x3000
  // added, so 05 after ON gives 0x3005. Which statuses are known depends on the command and
  // sometimes on the program: 16 after BM is 0x3016 in kvr7 but 0x16 in kvr7c. Two rows differ: BE
  // turns 05 into plain 0x3000, and BP returns 0 even for 99.
  ResultCode result;
};

const auto kK = Program::Kvr7;
const auto kC = Program::Kvr7c;

// Runs each row on a newly opened port and compares both the return value and the whole of what
// was sent. Numbers travel in hex without leading zeros, so 0x8000 goes out as 8000 and 0 as a
// single 0. ER carries its address range for class 0x10 only; for 0x20 and 0x00 the bare command
// goes out.
TEST_F(LinkFixture, EachCommandSendsItsLineAndMapsItsStatuses) {
  // Shared by the lambdas that capture by reference. Their contents are not compared here; the
  // address and field tests below do that.
  std::uint32_t address = 0;
  OperationFields op;
  const LineCase cases[] = {
      {"ON", kK, [](Link& l) { return programmerOnline(l); }, {"00\r\n"}, "ON\r\n", 0},
      {"ON refused", kC, [](Link& l) { return programmerOnline(l); }, {"05\n"}, "ON\r\n", 0x3005},
      {"BS", kK, [](Link& l) { return setBufferStart(l, 0x8000); }, {"00\n"}, "BS8000\r\n", 0},
      {"BS zero", kC, [](Link& l) { return setBufferStart(l, 0); }, {"13\n"}, "BS0\r\n", 0x3013},
      {"TW", kK, [](Link& l) { return setBufferType(l, 1); }, {"00\n"}, "TW1\r\n", 0},
      {"CL", kC, [](Link& l) { return clearBuffer(l); }, {"00\n"}, "CL\r\n", 0},
      {"CL odd status", kK, [](Link& l) { return clearBuffer(l); }, {"05\n"}, "CL\r\n", 0x3005},
      {"PG",
       kK,
       [&](Link& l) { return runDeviceOperation(l, "PG", 0, 0x7FFF, DeviceMode::All, false, op); },
       {"00:7F3A\n"},
       "PG0,7FFF,0\r\n",
       0},
      {"RD even",
       kC,
       [&](Link& l) {
         // The last field on the line is the mode: All goes out as 0, Even as 2, and Odd as 1 in
         // the CP lines further down. The word device flag adds nothing to the line.
         return runDeviceOperation(l, "RD", 0x100, 0xFFFFF, DeviceMode::Even, true, op);
       },
       {"00:0000\n"},
       "RD100,FFFFF,2\r\n",
       0},
      {"BL",
       kK,
       [&](Link& l) { return blankCheck(l, 0, 0x1FFF, false, op); },
       {"00\n"},
       "BL0,1FFF\r\n",
       0},
      {"BL other",
       kC,
       [&](Link& l) { return blankCheck(l, 0, 0x1FFF, false, op); },
       {"11\n"},
       "BL0,1FFF\r\n",
       0x3011},
      {"ER eeprom",
       kK,
       [](Link& l) { return eraseDevice(l, 0x10, 0, 0x7FF); },
       {"00\n"},
       "ER0,7FF\r\n",
       0},
      {"ER flash",
       kC,
       [](Link& l) { return eraseDevice(l, 0x20, 0, 0x7FF); },
       {"16\n"},
       "ER\r\n",
       0x16},
      {"ER eprom odd",
       kK,
       [](Link& l) { return eraseDevice(l, 0x00, 5, 6); },
       {"10\n"},
       "ER\r\n",
       0x3010},
      {"BE",
       kK,
       [](Link& l) { return editBufferByte(l, 0x100, 0xAB); },
       {"00\n"},
       "BE100,AB\r\n",
       0},
      {"BE refused",
       kK,
       [](Link& l) { return editBufferByte(l, 0x7FFFF, 0); },
       {"05\n"},
       "BE7FFFF,0\r\n",
       0x3000},
      {"BR found",
       kK,
       [&](Link& l) { return searchBuffer(l, 0, 0xFFF, 0x5A, &address); },
       {"00:00123\n"},
       "BR0,FFF,5A\r\n",
       0},
      {"BR not found",
       kK,
       [&](Link& l) { return searchBuffer(l, 0, 0xFFF, 0x5A, &address); },
       {"33\n"},
       "BR0,FFF,5A\r\n",
       0x33},
      {"BF",
       kK,
       [&](Link& l) { return fillBuffer(l, 0x10, 0x1F, 0xFF, &address); },
       {"00:0001F\n"},
       "BF10,1F,FF\r\n",
       0},
      {"BF other",
       kK,
       [&](Link& l) { return fillBuffer(l, 0x10, 0x1F, 0xFF, &address); },
       {"33\n"},
       "BF10,1F,FF\r\n",
       0x3033},
      {"BI",
       kK,
       [&](Link& l) { return reverseBuffer(l, 0, 0xFF, &address); },
       {"00:000FF\n"},
       "BI0,FF\r\n",
       0},
      {"BM kvr7",
       kK,
       [&](Link& l) { return moveBuffer(l, 0, 0xFF, 0x200, &address); },
       {"00:00200\n"},
       "BM0,FF,200\r\n",
       0},
      {"BM kvr7 erase status",
       kK,
       [&](Link& l) { return moveBuffer(l, 0, 0xFF, 0x200, &address); },
       {"16\n"},
       "BM0,FF,200\r\n",
       0x3016},
      {"BM kvr7c",
       kC,
       [](Link& l) { return moveBuffer(l, 0, 0xFF, 0x200, nullptr); },
       {"00\n"},
       "BM0,FF,200\r\n",
       0},
      {"BM kvr7c erase status",
       kC,
       [](Link& l) { return moveBuffer(l, 0, 0xFF, 0x200, nullptr); },
       {"16\n"},
       "BM0,FF,200\r\n",
       0x16},
      {"TS kvr7",
       kK,
       [&](Link& l) { return selectDeviceType(l, 0x1F, " ABC", "X256", &address); },
       {"00:07FFF\n"},
       "TS1F, ABC,X256\r\n",
       0},
      {"TS kvr7c",
       kC,
       [&](Link& l) { return selectDeviceType(l, 0x1F, "", "", &address); },
       {"00:07FFF\n"},
       "TS1F\r\n",
       0},
      {"TS unknown code",
       kC,
       [&](Link& l) { return selectDeviceType(l, 0xEE, "", "", nullptr); },
       {"21\n"},
       "TSEE\r\n",
       0x21},
      {"TS other",
       kK,
       [&](Link& l) { return selectDeviceType(l, 1, "M", "D", nullptr); },
       {"05\n"},
       "TS1,M,D\r\n",
       0x3005},
      {"ES", kK, [](Link& l) { return setEraser(l, false); }, {"00\n"}, "ES\r\n", 0},
      {"EE refused", kK, [](Link& l) { return setEraser(l, true); }, {"07\n"}, "EE\r\n", 0x07},
      {"BP", kK, [](Link& l) { return setProgrammerBaud(l); }, {"99\n"}, "BP9600\r\n", 0},
      {"OF",
       kK,
       [](Link& l) {
         // No answer is queued for OF, so the 0 returned below merely fills the result column and
         // the sent line is the real check.
         programmerOffline(l);
         return ResultCode{0};
       },
       {},
       "OF\r\n",
       0},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + programName(c.program));
    // peer.sent is compared as a whole, so each row has to start from an empty record and without
    // answers left by the row before.
    peer.reset();
    for (const std::string& r : c.replies) peer.reply(r, 5);
    Link& l = open(c.program);
    EXPECT_EQ(c.call(l), c.result);
    EXPECT_EQ(peer.sent, c.sent);
    closeSerialPort(l);
  }
}

// Covers the address that follows the status and colon: how many digits are taken, and what
// becomes of the caller's variable when there is no address.
TEST_F(LinkFixture, AddressAnswersAreReadAsFiveDigits) {
  Link& l = open(Program::Kvr7);
  std::uint32_t address = 0;
  peer.reply("00:00123\n");
  ASSERT_EQ(searchBuffer(l, 0, 0xFFF, 1, &address), 0);
  EXPECT_EQ(address, 0x123u);
  // Six digits on purpose: reading ends after the fifth, which gives 0x7FFFF, and the trailing 9
  // is ignored.
  peer.reply("00:7FFFF9\n");
  ASSERT_EQ(selectDeviceType(l, 1, "", "", &address), 0);
  EXPECT_EQ(address, 0x7FFFFu);
  // A value that neither earlier answer gave, so an overwrite would show, even one with 0.
  address = 0xABC;
  peer.reply("33\n");
  EXPECT_EQ(searchBuffer(l, 0, 0xFFF, 1, &address), 0x33);
  EXPECT_EQ(address, 0xABCu);  // nothing found: the address is left alone
}

// The status decides how the rest of the answer is read. After 00 comes the sum; after 11 and 12
// come the address, the buffer datum and the device datum; after 10 there is no buffer datum, so
// 10:00200,FF gives address 0x200 and device datum 0xFF. An unlisted status such as 20 becomes
// 0x3020 and its fields are not taken over.
TEST_F(LinkFixture, DeviceOperationAnswerFields) {
  struct Case {
    bool wordDevice;
    const char* answer;
    ResultCode result;
    OperationFields fields;
  };
  for (const Case& c :
       {Case{false, "00:7F3A", 0, {0x7F3A, 0, 0, 0}},
        Case{true, "11:00100,1234,0A55", 0x11, {0, 0x100, 0x1234, 0x0A55}},
        Case{false, "12:7FFFF,12,34", 0x12, {0, 0x7FFFF, 0x12, 0x34}},
        Case{false, "10:00200,FF", 0x10, {0, 0x200, 0, 0xFF}},
        Case{true, "10:00200,FFFE", 0x10, {0, 0x200, 0, 0xFFFE}},
        Case{false, "20:00001,02", 0x3020, {0, 0, 0, 0}},
        Case{false, "11:00100", 0x11, {0, 0x100, 0, 0}}}) {  // fields missing: read as 0
    SCOPED_TRACE(c.answer);
    peer.reset();
    peer.reply(std::string(c.answer) + "\r\n", 100);
    Link& l = open(Program::Kvr7c);
    OperationFields out;
    EXPECT_EQ(runDeviceOperation(l, "CP", 0, 0xFF, DeviceMode::Odd, c.wordDevice, out), c.result);
    EXPECT_EQ(peer.sent, "CP0,FF,1\r\n");
    EXPECT_EQ(out.sum, c.fields.sum);
    EXPECT_EQ(out.errorAddress, c.fields.errorAddress);
    EXPECT_EQ(out.bufferDatum, c.fields.bufferDatum);
    EXPECT_EQ(out.deviceDatum, c.fields.deviceDatum);
    closeSerialPort(l);
  }
  // The blank check reads status 10 in the same layout, here in kvr7, with a one-digit datum and a
  // bare LF as the line end.
  peer.reset();
  peer.reply("10:00040,5\n");
  Link& l = open(Program::Kvr7);
  OperationFields out;
  EXPECT_EQ(blankCheck(l, 0, 0xFF, false, out), 0x10);
  EXPECT_EQ(out.errorAddress, 0x40u);
  EXPECT_EQ(out.deviceDatum, 5);
}

// ESC is pressed while a command waits for its answer, and the two families of commands treat the
// reply differently. PG, WT, BL, ER, CL and kvr7c's BM judge the status that comes back: 34 gives
// 0x34, while 00 gives 0x3000 and 12 gives 0x3012. BR, BF, BI and kvr7's BM report 0x34 even when
// the answer is 00 or 05.
TEST_F(LinkFixture, EscDuringEachLongCommandFollowsItsProgramsRule) {
  struct Case {
    const char* name;
    Program program;
    std::function<ResultCode(Link&)> call;
    const char* escAnswer;
    ResultCode result;
  };
  OperationFields op;
  std::uint32_t address = 0;
  const Case cases[] = {
      {"PG", kK,
       [&](Link& l) { return runDeviceOperation(l, "PG", 0, 1, DeviceMode::All, false, op); }, "00",
       0x3000},
      {"WT", kC,
       [&](Link& l) { return runDeviceOperation(l, "WT", 0, 1, DeviceMode::All, false, op); }, "34",
       0x34},
      {"BL", kK, [&](Link& l) { return blankCheck(l, 0, 1, false, op); }, "12", 0x3012},
      {"ER", kC, [](Link& l) { return eraseDevice(l, 0x10, 0, 1); }, "34", 0x34},
      {"CL", kK, [](Link& l) { return clearBuffer(l); }, "00", 0x3000},
      {"BR", kK, [&](Link& l) { return searchBuffer(l, 0, 1, 2, &address); }, "00", 0x34},
      {"BF", kK, [&](Link& l) { return fillBuffer(l, 0, 1, 2, &address); }, "05", 0x34},
      {"BI", kK, [&](Link& l) { return reverseBuffer(l, 0, 1, &address); }, "00", 0x34},
      {"BM kvr7", kK, [&](Link& l) { return moveBuffer(l, 0, 1, 2, &address); }, "00", 0x34},
      {"BM kvr7c", kC, [](Link& l) { return moveBuffer(l, 0, 1, 2, nullptr); }, "00", 0x3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.reset();
    // The silence takes the place of the command's own answer, so the reply queued after it is the
    // one that answers the ESC. Swapping the two would let the command finish before the break.
    peer.silence();
    peer.reply(std::string(c.escAnswer) + "\n", 10);
    Link& l = open(c.program);
    // Key code 27 is ESC. It is pressed at the present clock time, so it is already waiting when
    // the command begins to wait.
    keys.press(27, clock.nowUs());
    EXPECT_EQ(c.call(l), c.result);
    // An assertion that stops the test, because back() on an empty string is undefined.
    ASSERT_FALSE(peer.sent.empty());
    // ESC must be the last byte out: nothing may be sent after the break.
    EXPECT_EQ(peer.sent.back(), '\x1b');
    closeSerialPort(l);
  }
}

// The text after the status and colon is taken whole, inner space included, and status 05 does not
// turn it into a failure. Only a missing answer fails, and then the caller's string keeps what it
// held.
TEST_F(LinkFixture, RomVersionIsTheRestOfTheLineWhateverTheStatus) {
  Link& l = open(Program::Kvr7c);
  std::string version = "old";
  peer.reply("05:1.02 B\r\n");
  EXPECT_EQ(readRomVersion(l, version), 0);
  EXPECT_EQ(version, "1.02 B");
  EXPECT_EQ(peer.sent, "VR\r\n");
  peer.silence();
  EXPECT_EQ(readRomVersion(l, version), result::kReceiveFailed);
  EXPECT_EQ(version, "1.02 B");
}

// One row of the device status table: the answers to US0, US1 and US2 in order, the queries that
// must go out, and the complete set of fields expected afterwards.
struct StatusCase {
  const char* name;
  Program program;
  // An empty optional is a query that gets no answer.
  std::vector<std::optional<std::string>> replies;
  std::string sent;
  ResultCode result;
  DeviceStatusFields expected;
};

// The queries are US0 for the device, US1 for its last address and US2 for the buffer start and
// type. The programs keep different parts of US0: kvr7 stores the names and turns the class into
// letters, while kvr7c stores the class number and leaves names and letters as they were. With no
// device selected, kvr7 stops after US0 but kvr7c still sends the other two.
TEST_F(LinkFixture, DeviceStatusQueriesInEachProgram) {
  // Every field set here starts with a stale value, so one that a program should leave alone can
  // be told from one it has cleared or filled.
  DeviceStatusFields before;
  before.makerName = " OLD";
  before.deviceName = "OLD";
  before.classLetters = "EE";
  before.deviceClass = 0x20;
  before.deviceSelected = true;
  before.lastAddress = 0x1234;
  before.bufferStart = 0x4321;
  before.bufferType = 1;
  // Copies the stale fields and changes just those the row names. Whatever a row does not mention
  // is thereby required to stay as it was.
  auto with = [&](auto f) {
    DeviceStatusFields d = before;
    f(d);
    return d;
  };
  const StatusCase cases[] = {
      {"kvr7 none", kK, {"00:-"}, "US0\r\n", 0, with([](DeviceStatusFields& d) {
         // A lone dash means no device. The names are emptied, but the class letters, last address
         // and buffer fields keep their stale values because nothing further is asked.
         d.deviceSelected = false;
         d.makerName.clear();
         d.deviceName.clear();
       })},
      {"kvr7c none",
       kC,
       {"00:-", "00:0FFFF", "00:00000,0"},
       "US0\r\nUS1\r\nUS2\r\n",
       0,
       with([](DeviceStatusFields& d) {
         // The stale names stay in place here, while the last address and buffer fields are
         // renewed from US1 and US2.
         d.deviceSelected = false;
         d.lastAddress = 0xFFFF;
         d.bufferStart = 0;
         d.bufferType = 0;
       })},
      {"kvr7 eprom",
       kK,
       {"00:1F,ABC,X256,00,0", "00:07FFF", "05:10000,1"},
       "US0\r\nUS1\r\nUS2\r\n",
       0,
       with([](DeviceStatusFields& d) {
         // The maker name gains a leading space, class 00 becomes EP, and the US2 answer is used
         // although its status is 05.
         d.deviceCode = 0x1F;
         d.makerName = " ABC";
         d.deviceName = "X256";
         d.classLetters = "EP";
         d.wordDevice = 0;
         d.lastAddress = 0x7FFF;
         d.bufferStart = 0x10000;
         d.bufferType = 1;
       })},
      {"kvr7 unnamed word flash",
       kK,
       {"00:2A,-,-,20,16", "00:FFFFF", "00:00000,0"},
       "US0\r\nUS1\r\nUS2\r\n",
       0,
       with([](DeviceStatusFields& d) {
         // A dash in a name field gives an empty string, without the leading space a real maker
         // name gets. The fifth field is decimal: 16 is stored as 16, not 0x16.
         d.deviceCode = 0x2A;
         d.makerName.clear();
         d.deviceName.clear();
         d.classLetters = "FE";
         d.wordDevice = 16;
         d.lastAddress = 0xFFFFF;
         d.bufferStart = 0;
         d.bufferType = 0;
       })},
      {"kvr7 unknown class",
       kK,
       {"00:05,M,D,30,0", "00:00FFF", "00:00000,0"},
       "US0\r\nUS1\r\nUS2\r\n",
       0,
       with([](DeviceStatusFields& d) {
         // Class 30 has no letters of its own, so the stale EE remains while the other fields of
         // the answer are stored.
         d.deviceCode = 0x05;
         d.makerName = " M";
         d.deviceName = "D";
         d.wordDevice = 0;
         d.lastAddress = 0xFFF;
         d.bufferStart = 0;
         d.bufferType = 0;
       })},
      {"kvr7c eeprom",
       kC,
       {"00:2B,M,D,10,1", "00:01FFF", "00:00100,257"},
       "US0\r\nUS1\r\nUS2\r\n",
       0,
       with([](DeviceStatusFields& d) {
         // The code and class are hex, so 2B and 10 are stored as 0x2B and 0x10.
         d.deviceCode = 0x2B;
         d.deviceClass = 0x10;
         d.wordDevice = 1;
         d.lastAddress = 0x1FFF;
         d.bufferStart = 0x100;
         d.bufferType = 1;  // low 8 bits of 257
       })},
      {"no answer to US1",
       kC,
       {"00:2B,M,D,10,1", std::nullopt},
       "US0\r\nUS1\r\n",
       0x2000,
       with([](DeviceStatusFields& d) {
         // The failure does not undo US0: its fields are already stored. US2 is never sent, so the
         // last address and buffer fields stay stale.
         d.deviceCode = 0x2B;
         d.deviceClass = 0x10;
         d.wordDevice = 1;
       })},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    peer.reset();
    for (const auto& r : c.replies) {
      if (r)
        peer.reply(*r + "\r\n", 3);
      else
        peer.silence();
    }
    Link& l = open(c.program);
    // A fresh copy for each row, since the call changes the fields it is given.
    DeviceStatusFields d = before;
    EXPECT_EQ(readDeviceStatus(l, d), c.result);
    EXPECT_EQ(peer.sent, c.sent);
    EXPECT_EQ(d.deviceSelected, c.expected.deviceSelected);
    EXPECT_EQ(d.deviceCode, c.expected.deviceCode);
    EXPECT_EQ(d.makerName, c.expected.makerName);
    EXPECT_EQ(d.deviceName, c.expected.deviceName);
    EXPECT_EQ(d.classLetters, c.expected.classLetters);
    EXPECT_EQ(d.deviceClass, c.expected.deviceClass);
    EXPECT_EQ(d.wordDevice, c.expected.wordDevice);
    EXPECT_EQ(d.lastAddress, c.expected.lastAddress);
    EXPECT_EQ(d.bufferStart, c.expected.bufferStart);
    EXPECT_EQ(d.bufferType, c.expected.bufferType);
    closeSerialPort(l);
  }
}

// An answer cut to the length of a short command's reply would lose the end of the device name and
// the fields behind it. Spaces inside the maker name belong to it; the comma alone ends the field.
TEST_F(LinkFixture, StatusAnswersMayBeLongerThanShortCommandAnswers) {
  Link& l = open(Program::Kvr7);
  DeviceStatusFields d;
  peer.reply("00:1F,A LONG MAKER NAME,DEVICE-NAME-1,10,0\n");  // 43 characters
  peer.reply("00:07FFF\n");
  peer.reply("00:00000,0\n");
  EXPECT_EQ(readDeviceStatus(l, d), 0);
  EXPECT_EQ(d.makerName, " A LONG MAKER NAME");
  EXPECT_EQ(d.deviceName, "DEVICE-NAME-1");
}

// Makes n consecutive byte values that wrap after FF: from 0xF8, sixteen bytes run F8 to FF and
// then 00 to 07. The string therefore holds a zero byte and must be handled by length.
std::string bytesFrom(std::uint8_t first, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(first + i));
  return s;
}

// SB is answered by bare bytes with no status or line end, so the reader has to count them: 0x100
// to 0x10F inclusive is 16. When some are missing, kvr7 gives up after 24575 ms and kvr7c after
// 1000 ms, the latter whether ten bytes came or none. A full answer costs no waiting.
TEST_F(LinkFixture, ReadBufferBytesTakesRawBytesWithEachProgramsPatience) {
  struct Case {
    Program program;
    std::size_t bytesSent;  // of 16
    ResultCode result;
    std::uint64_t waitedMs;
  };
  for (const Case c : {Case{kK, 16, 0, 0}, Case{kC, 16, 0, 0}, Case{kK, 10, 0x2000, 24575},
                       Case{kC, 10, 0x2000, 1000}, Case{kC, 0, 0x2000, 1000}}) {
    SCOPED_TRACE(std::string(programName(c.program)) + " " + std::to_string(c.bytesSent));
    peer.reset();
    const std::string data = bytesFrom(0xF8, 16);  // raw bytes, CR and LF among them
    peer.reply(data.substr(0, c.bytesSent));
    Link& l = open(c.program);
    // One element more than the range needs. The marker put in the last one must survive, which
    // shows that the read stops at 16 bytes.
    std::uint8_t out[17] = {};
    out[16] = 0x5A;
    const std::uint64_t start = waited();
    EXPECT_EQ(readBufferBytes(l, 0x100, 0x10F, out, true), c.result);
    EXPECT_EQ(peer.sent, "SB100,10F\r\n");
    EXPECT_EQ(waited() - start, c.waitedMs);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), c.bytesSent),
              data.substr(0, c.bytesSent));
    // The buffer began as zeros, so the first place without a received byte must still be 0.
    if (c.result == 0x2000) {
      EXPECT_EQ(out[c.bytesSent], 0);  // never made up
    }
    EXPECT_EQ(out[16], 0x5A);
    closeSerialPort(l);
  }
}

// The last argument decides what happens when the command cannot be sent: with true the send
// failure is returned at once, with false the call goes on and fails for want of bytes.
TEST_F(LinkFixture, ReadBufferBytesSendFailureAndBackwardRange) {
  std::uint8_t out[4] = {};
  Link& l = open(Program::Kvr7);
  peer.ctsRaised = false;
  EXPECT_EQ(readBufferBytes(l, 0, 3, out, true), result::kSendFailed);
  // One-line reads of the editor go on to the bytes; none come.
  EXPECT_EQ(readBufferBytes(l, 0, 3, out, false), result::kReceiveFailed);
  peer.ctsRaised = true;
  // Clears the record so that the empty string expected below speaks for the backward range alone.
  // A range of 5 to 4 must be refused before a single byte goes out.
  peer.reset();
  EXPECT_EQ(readBufferBytes(l, 5, 4, out, true), result::kParameterError);
  EXPECT_EQ(peer.sent, "");
}

}  // namespace
}  // namespace kvr7

namespace kvr7 {
namespace {

// Garbled answers of any length: every operation stays inside its buffers and ends with one of
// its own results.
TEST_F(LinkFixture, GarbledAnswersNeverLeaveTheBuffersOrTheResultSet) {
  // A fixed seed gives the same garbage on each run, so a failing round can be repeated.
  std::uint32_t seed = 12345;
  // A linear congruential generator that relies on unsigned wraparound. The upper 16 bits are used
  // because the low bits of such a generator repeat after short cycles. The result lies between 0
  // and n - 1.
  auto random = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // Characters that shape an answer are repeated to come up more often: the colon three times, the
  // comma and dash twice. LF is left out so that each piece of garbage is one line. The Z also
  // ends the \x1b escape, which would swallow a hex digit placed there.
  const char alphabet[] = "0123456789ABCDEFabcdef:,,::--\r \x1bZ\xff";
  auto garbage = [&] {
    std::string s;
    const std::uint32_t length = random(60);
    // The minus one leaves out the terminating zero of the alphabet. A length of 0 is possible and
    // gives a bare line end.
    for (std::uint32_t i = 0; i < length; ++i) s.push_back(alphabet[random(sizeof alphabet - 1)]);
    return s + "\n";
  };
  // Accepts a bare status below 0x100, which covers 0, a failed receive, or 0x3000 with any status
  // in its low byte.
  auto acceptable = [](ResultCode r) {
    return r == 0 || r < 0x100 || r == 0x2000 || (r & 0xFF00) == 0x3000;
  };
  for (int round = 0; round < 200; ++round) {
    peer.reset();
    // Four lines are enough for the longest exchange here, the three status queries.
    for (int i = 0; i < 4; ++i) peer.reply(garbage());
    Link& l = open(round % 2 == 0 ? Program::Kvr7 : Program::Kvr7c);
    DeviceStatusFields status;
    OperationFields op;
    std::string version;
    std::uint32_t address = 0;
    ResultCode r = 0;
    // The program goes by round % 2 and the call by round % 4, so the status and version reads run
    // as kvr7 and the device operation and search as kvr7c, fifty rounds each.
    switch (round % 4) {
      case 0:
        r = readDeviceStatus(l, status);
        break;
      case 1:
        r = runDeviceOperation(l, "PG", 0, 1, DeviceMode::All, true, op);
        break;
      case 2:
        r = readRomVersion(l, version);
        break;
      default:
        r = searchBuffer(l, 0, 1, 2, &address);
        break;
    }
    EXPECT_TRUE(acceptable(r)) << std::hex << r;
    // Five hex digits can give no more than 0xFFFFF, so a larger value would mean that digits
    // beyond the fifth were read. In rounds that do not fill these variables the check passes on
    // their starting values.
    EXPECT_LE(address, 0xFFFFFu);
    EXPECT_LE(status.lastAddress, 0xFFFFFu);
    flushInput(l);
    closeSerialPort(l);
  }
}

}  // namespace
}  // namespace kvr7
