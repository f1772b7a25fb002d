// The programmer setup sent before each action, and the printer output.
#include "screen/device_setup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "frame_harness.h"
#include "screen/printer_output.h"
#include "tests/support/file_contents.h"

namespace kvr7 {
namespace {

using testing::FrameHarness;

struct SetupFixture : ::testing::Test {
  FrameHarness h;
  void SetUp() override { h.openLink(); }
  void selectDevice() {
    SelectedDevice& d = h.frame.device;
    d.selected = 1;
    d.deviceCode = 0x1F;
    d.makerName = sjis(" ＡＭＤ    ");
    d.deviceName = "27C256";
    d.lastAddress = 0x7FFF;
    h.frame.buffer = {0x10000, 1};
  }
};

TEST_F(SetupFixture, ResynchroniseSendsOnThenTheDeviceSetup) {
  EXPECT_EQ(resynchronise(h.link, h.frame.device, h.frame.buffer, false), 0);
  EXPECT_EQ(h.peer.lines, std::vector<std::string>{"ON"});  // no device: ON alone

  selectDevice();
  h.peer.lines.clear();
  h.peer.setAnswer("TS", "00:1FFFF\n");
  const std::uint64_t before = h.clock.nowUs();
  EXPECT_EQ(resynchronise(h.link, h.frame.device, h.frame.buffer, false), 0);
  EXPECT_GE(h.clock.nowUs() - before, 200'000u);  // the pause before ON
  const std::vector<std::string> expected = {"ON", "TS1F," + sjis(" ＡＭＤ    ") + ",27C256",
                                             "BS10000", "TW1"};
  EXPECT_EQ(h.peer.lines, expected);
  EXPECT_EQ(h.frame.device.lastAddress, 0x1FFFFu);

  // Quiet: no pause (the caller has just drained the line itself).
  h.peer.lines.clear();
  const std::uint64_t quietStart = h.clock.nowUs();
  EXPECT_EQ(resynchronise(h.link, h.frame.device, h.frame.buffer, true), 0);
  EXPECT_LT(h.clock.nowUs() - quietStart, 200'000u);
  EXPECT_EQ(h.peer.lines, expected);
}

TEST_F(SetupFixture, AFailingStepStopsTheSetup) {
  selectDevice();
  h.peer.setAnswer("TS", "21\n");
  EXPECT_EQ(resynchronise(h.link, h.frame.device, h.frame.buffer, false), 0x21);
  EXPECT_EQ(h.peer.lines, (std::vector<std::string>{"ON", h.peer.lines[1]}));  // no BS, TW
  EXPECT_EQ(h.frame.device.lastAddress, 0x7FFFu);  // kept when TS failed

  h.peer.lines.clear();
  h.peer.setAnswer("ON", "");  // switched off: ON is not answered
  EXPECT_EQ(resynchronise(h.link, h.frame.device, h.frame.buffer, false), 0x2000);
  EXPECT_EQ(h.peer.lines, std::vector<std::string>{"ON"});
}

// An adapter pulled out: each action fails at once without a command on the line; once it is
// plugged in again, the next action opens the line again and sends the whole setup.
TEST_F(SetupFixture, ALineThatWentAwayIsOpenedAgainAtTheNextAction) {
  selectDevice();
  h.peer.unplugged = true;
  for (int action = 0; action < 2; ++action) {
    const std::uint64_t before = h.clock.nowUs();
    EXPECT_NE(resynchronise(h.link, h.frame.device, h.frame.buffer, false), 0);
    EXPECT_LT(h.clock.nowUs() - before, 1'000'000u) << "it did not fail fast";
  }
  EXPECT_TRUE(h.peer.lines.empty());
  h.peer.pluggedBack = true;
  EXPECT_EQ(resynchronise(h.link, h.frame.device, h.frame.buffer, false), 0);
  EXPECT_EQ(h.peer.reopenings, 1);
  const std::vector<std::string> expected = {"ON", "TS1F," + sjis(" ＡＭＤ    ") + ",27C256",
                                             "BS10000", "TW1"};
  EXPECT_EQ(h.peer.lines, expected);
}

TEST_F(SetupFixture, StartUpStatusFillsTheRecords) {
  DeviceStatusFields status;
  status.deviceSelected = true;
  status.deviceCode = 0x1F;
  status.makerName = " ABC";
  status.deviceName = "X256";
  status.classLetters = "EP";
  status.lastAddress = 0x7FFF;
  status.bufferStart = 0x100;
  status.bufferType = 1;
  takeDeviceStatus(status, h.frame.device, h.frame.buffer);
  EXPECT_EQ(h.frame.device.selected, 1);
  EXPECT_EQ(h.frame.device.endAddress, 0x7FFFu);
  EXPECT_EQ(h.frame.device.makerName, " ABC");
  EXPECT_EQ(h.frame.buffer.bufferStart, 0x100u);
  // No device: names empty, nothing sent by the setup.
  DeviceStatusFields none = deviceStatusPlaces(SelectedDevice{}, BufferSettings{});
  takeDeviceStatus(none, h.frame.device, h.frame.buffer);
  EXPECT_EQ(h.frame.device.selected, 0);
  EXPECT_EQ(sendDeviceSetup(h.link, h.frame.device, h.frame.buffer), 0);
  EXPECT_TRUE(h.peer.lines.empty());
}

// A printer whose statuses come from a script; what it was sent.
struct ScriptedPrinter {
  explicit ScriptedPrinter(std::vector<std::uint8_t> s) : statuses(std::move(s)) {}
  std::vector<std::uint8_t> statuses;  // one per status read; the last one repeats
  std::size_t next = 0;
  std::string printed;
  std::uint8_t operator()(std::uint8_t function, std::uint8_t character) {
    if (function == 0) {
      printed.push_back(static_cast<char>(character));
      return 0x90;
    }
    const std::uint8_t s = statuses[std::min(next, statuses.size() - 1)];
    ++next;
    return s;
  }
};

TEST(PrintText, StatusDecidesWhatIsPrinted) {
  struct Case {
    std::vector<std::uint8_t> statuses;
    std::string printed;
  };
  const Case cases[] = {
      {{0x90}, "ABCD"},                    // ready all along
      {{0x90, 0x90, 0xB0}, "ABC"},         // out of paper: the char is sent, then the rest dropped
      {{0x90, 0x20}, "A"},                 // out of paper while busy: nothing more
      {{0x90, 0x10, 0x10, 0x90}, "ABCD"},  // busy twice, then ready again
      {{0x90, 0x80, 0x90}, "ABCD"},        // deselected without an error: waited for
      {{0x08}, ""},                        // off line with an I/O error
      {{0x11}, ""},                        // time-out
  };
  for (const Case& c : cases) {
    VirtualClock clock;
    NoKeyboard keyboard;
    ScriptedPrinter printer(c.statuses);
    printTextThrough(std::ref(printer), clock, keyboard, "ABCD");
    EXPECT_EQ(printer.printed, c.printed) << ::testing::PrintToString(c.statuses);
  }
}

TEST(PrintText, APrinterThatNeverGetsReadyIsGivenUpOnAfterAWhileOrOnEsc) {
  VirtualClock clock;
  NoKeyboard none;
  ScriptedPrinter busy({0x10});
  printTextThrough(std::ref(busy), clock, none, "AB");
  EXPECT_EQ(busy.printed, "");
  EXPECT_GE(clock.nowUs(), std::uint64_t{kPrinterPatienceMs} * 1000);

  VirtualClock clock2;
  ScriptedKeyboard esc(clock2);
  esc.press(0x1B, 100'000);
  ScriptedPrinter deselected({0x80});
  printTextThrough(std::ref(deselected), clock2, esc, "AB");
  EXPECT_LT(clock2.nowUs(), 200'000u);
}

std::string sleepCommand() {
  for (const char* path : {"/usr/bin/sleep", "/bin/sleep"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "sleep";
}

// A page to a printer that takes no data: a FIFO nobody opens, a command that does not read.
// The program waits for it through the clock (no call blocks), gives up after 30 s without
// progress, or at once on Esc; the command of a job given up on is ended with it.
TEST(PrinterOutput, APrinterThatTakesNoDataNeverFreezesTheProgram) {
  testing::TempDirectory spool;
  const std::string fifo = (spool.path / "lpt1").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string page(2000, 'x');
  // By its full path: the harness's PATH holds only the test's directories.
  const std::string sleeper = "|" + sleepCommand() + " 10";
  struct Case {
    std::string target;
    bool esc;
  };
  const Case cases[] = {{fifo, false}, {sleeper, false}, {fifo, true}, {sleeper, true}};
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    {
      FrameHarness h({"KVR7_LPT1=" + c.target});
      if (c.esc) h.keys.press(0x1B);  // one second into the wait
      ASSERT_NE(printerStatus(h.frame) & 0x10, 0) << c.target << ": on line, only busy";
      printText(h.frame, page);
      if (c.esc) {
        EXPECT_LT(h.clock.nowUs(), 1'100'000u) << c.target;
      } else {
        EXPECT_GE(h.clock.nowUs(), std::uint64_t{kPrinterPatienceMs} * 1000) << c.target;
        EXPECT_LT(h.clock.nowUs(), std::uint64_t{kPrinterPatienceMs + 1000} * 1000) << c.target;
      }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << c.target;
  }

  // Once somebody reads the FIFO, the page goes out whole.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    FrameHarness h({"KVR7_LPT1=" + fifo});
    printText(h.frame, page);
  }
  std::string got(4096, '\0');
  const ssize_t n = ::read(reader, got.data(), got.size());
  ::close(reader);
  EXPECT_EQ(got.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0), page);
}

TEST(PrinterOutput, FileTargetGetsTheTextAndNoPrinterIsOffLine) {
  FrameHarness noPrinter;
  EXPECT_EQ(printerInit(noPrinter.frame) & 0x10, 0);
  printText(noPrinter.frame, "lost");  // returns at once

  testing::TempDirectory out;
  const std::string file = (out.path / "printed.txt").string();
  FrameHarness h({"KVR7_LPT1=" + file});
  EXPECT_NE(printerInit(h.frame) & 0x10, 0);
  printText(h.frame, "00000 FF FF\r\n");
  printText(h.frame, sjis("ﾃﾞ-ﾀ\r\n"));
  h.printer.initialize();  // ends the job
  EXPECT_EQ(support::readFile(file), "00000 FF FF\r\n" + sjis("ﾃﾞ-ﾀ\r\n"));
}

}  // namespace
}  // namespace kvr7
