// The COM port line of Windows against a real far end: a COM port whose other side echoes every
// byte it gets.  The port is named by KVR7_TEST_COM (COM7); under wine,
// scripts/wine_com_peer.sh makes one from a pseudo-terminal of the Linux side.  Without it the
// tests of the port are skipped, with the reason.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/windows/wide_text.h"
#include "platform/clock/clock.h"
#include "platform/clock/waiter.h"
#include "platform/lines/com_port_name.h"
#include "platform/lines/tty_line.h"
#include "platform/lines/windows/com_line.h"
#include "tests/platform/line_pace_expectations.h"

namespace kvr7 {
namespace {

std::uint64_t realUs() {
  return monotonicNs() / 1000u;
}

// Sends bytes as the driver does: each one once the line's CTS allows it, the line serviced on
// the real clock's time; false when CTS stayed low for a whole second.
bool sendPaced(Line& line, const std::string& bytes) {
  for (const char c : bytes) {
    const std::uint64_t giveUpUs = realUs() + 1'000'000;
    for (;;) {
      line.service(realUs());
      if (line.cts()) break;
      if (realUs() > giveUpUs) return false;
      waitForHandles(WaitHandle{}, WaitHandle{}, 1000);
    }
    if (!line.writeByte(static_cast<std::uint8_t>(c))) return false;
  }
  line.service(realUs());
  return true;
}

// Up to count bytes from the line, sleeping on its wait handle as the real clock does (the
// waiter looks at the handle after it wakes: it must still be signalled then).
std::string readLine(Line& line, std::size_t count, std::uint64_t timeoutUs = 3'000'000) {
  std::string got;
  const std::uint64_t endUs = realUs() + timeoutUs;
  while (got.size() < count && realUs() < endUs) {
    line.service(realUs());
    for (int b = line.readByte(); b >= 0 && got.size() < count; b = line.readByte()) {
      got.push_back(static_cast<char>(b));
    }
    if (got.size() < count) {
      const WaitHandle handle = line.waitHandle();
      const WaitOutcome outcome = waitForHandles(handle, WaitHandle{}, 20'000);
      if (handle.valid()) line.polled(outcome.firstReady);
    }
  }
  return got;
}

std::string allBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

struct EchoPort : ::testing::Test {
  std::string name;
  // The port is one far end for every test program that runs at the same time (ctest -j), and
  // not every system keeps a port to one opener: the tests take turns by a named mutex.
  HANDLE turn = nullptr;

  void SetUp() override {
    const char* named = std::getenv("KVR7_TEST_COM");
    if (named == nullptr || *named == '\0') {
      GTEST_SKIP() << "KVR7_TEST_COM names no COM port with an echoing far end "
                      "(scripts/wine_com_peer.sh sets one up under wine)";
    }
    name = named;
    const std::string path = comPortDevicePath(name);
    ASSERT_FALSE(path.empty()) << "KVR7_TEST_COM=" << name << " names no COM port";
    std::string turnName = "Local\\kvr7-test-" + path.substr(4);
    std::replace(turnName.begin() + 6, turnName.end(), '\\', '_');
    turn = CreateMutexW(nullptr, FALSE, wideFromUtf8(turnName).c_str());
    ASSERT_NE(turn, nullptr) << windowsErrorText(GetLastError());
    const DWORD waited = WaitForSingleObject(turn, 120'000);
    ASSERT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) << "no turn at " << name;
  }
  void TearDown() override {
    if (turn == nullptr) return;
    ReleaseMutex(turn);
    CloseHandle(turn);
  }
  // The line as the UART leaves it after opening (DTR and RTS raised), with whatever an earlier
  // test left on the way taken: it is not this test's.
  std::unique_ptr<Line> open() {
    OpenedLine opened = openTtyLine(name);
    EXPECT_TRUE(opened) << opened.reason();
    if (!opened) return nullptr;
    std::unique_ptr<Line> line = opened.take();
    line->setModemControl(true, true);
    readLine(*line, 1u << 20, 100'000);
    return line;
  }
};

// Every byte value (0x1A, CR and LF among them) out and back unchanged at a real line speed, and
// the line's handle signalled for bytes that came and quiet while none come.
TEST_F(EchoPort, EveryByteGoesOutAndComesBackAndTheHandleSignalsOnlyForBytes) {
  auto line = open();
  ASSERT_TRUE(line);
  line->setBaud(9600);
  const std::string sent = allBytes() + "\x1A\r\n\r\x1A\n";
  ASSERT_TRUE(sendPaced(*line, sent));
  EXPECT_EQ(readLine(*line, sent.size()), sent);
  EXPECT_EQ(line->readByte(), -1);

  line->service(realUs());
  const WaitHandle handle = line->waitHandle();
  ASSERT_TRUE(handle.valid());
  EXPECT_FALSE(waitForHandles(handle, WaitHandle{}, 100'000).firstReady)
      << "signalled with nothing to read: an idle wait would spin";
  ASSERT_TRUE(sendPaced(*line, "X"));
  EXPECT_TRUE(waitForHandles(line->waitHandle(), WaitHandle{}, 2'000'000).firstReady);
  EXPECT_EQ(readLine(*line, 1), "X");
  line->service(realUs());
  EXPECT_FALSE(waitForHandles(line->waitHandle(), WaitHandle{}, 100'000).firstReady);
  EXPECT_FALSE(line->failed()) << line->failure();
}

// A pseudo-terminal behind the port has no modem lines (the port answers error 50): CTS counts as
// raised, and while RTS is dropped the line hands nothing out, as the far end would have stopped.
TEST_F(EchoPort, WithoutModemLinesCtsCountsAsRaisedAndADroppedRtsHoldsReading) {
  auto line = open();
  ASSERT_TRUE(line);
  line->setBaud(19200);
  EXPECT_TRUE(line->cts());
  EXPECT_TRUE(line->peerCts());
  line->setModemControl(true, false);
  ASSERT_TRUE(sendPaced(*line, "HELD"));
  waitForHandles(WaitHandle{}, WaitHandle{}, 100'000);  // the echo has come back by now
  line->service(realUs());
  EXPECT_EQ(line->readByte(), -1);
  EXPECT_FALSE(line->waitHandle().valid());  // nothing to wake a wait up for
  line->setModemControl(true, true);
  EXPECT_TRUE(line->waitHandle().valid());
  EXPECT_EQ(readLine(*line, 4), "HELD");
  EXPECT_FALSE(line->failed()) << line->failure();
}

// The driver takes bytes far faster than the wire carries them: the line keeps the PC to the baud
// rate itself, a short slack ahead of what the wire can have carried (the line's time is the
// clock's, as service() hands it over).
TEST_F(EchoPort, TheLineKeepsThePcToTheBaudRate) {
  auto line = open();
  ASSERT_TRUE(line);
  // Past the real time the line was serviced with when it was opened.
  support::expectThePaceOfTheWire(*line, realUs(), [&](std::uint64_t count) {
    // The echo is taken, so the far end never backs up.
    EXPECT_EQ(readLine(*line, count), std::string(count, 'U'));
  });
  EXPECT_FALSE(line->failed()) << line->failure();
}

// The port is set up for the line while it is open and put back as found when it closes.
TEST_F(EchoPort, SettingsArePutBackAtTheClose) {
  const std::wstring path = wideFromUtf8(comPortDevicePath(name));
  auto stateOfThePort = [&](DCB* state) {
    const HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << windowsErrorText(GetLastError());
    state->DCBlength = sizeof *state;
    EXPECT_TRUE(GetCommState(port, state));
    CloseHandle(port);
  };
  DCB before{};
  stateOfThePort(&before);
  {
    auto line = open();
    ASSERT_TRUE(line);
    line->setBaud(57600);
    ASSERT_TRUE(sendPaced(*line, "BYE\r\n"));
    EXPECT_EQ(readLine(*line, 5), "BYE\r\n");
  }
  DCB after{};
  stateOfThePort(&after);
  EXPECT_EQ(after.BaudRate, before.BaudRate);
  EXPECT_EQ(after.ByteSize, before.ByteSize);
  EXPECT_EQ(after.Parity, before.Parity);
  EXPECT_EQ(after.fOutxCtsFlow, before.fOutxCtsFlow);
  EXPECT_EQ(after.fOutX, before.fOutX);
}

// On a system that keeps a COM port to one opener (Windows does), a second open is "busy".
TEST_F(EchoPort, SecondOpenIsBusy) {
  auto line = open();
  ASSERT_TRUE(line);
  OpenedLine second = openTtyLine(name);
  if (second) GTEST_SKIP() << "this system lets a COM port be opened twice (wine does)";
  EXPECT_EQ(second.reason().rfind(name + ": busy (another program is using the port; ", 0), 0u)
      << second.reason();
}

TEST(ComOpen, APortThatIsNotThereSaysSoWithTheHint) {
  const OpenedLine opened = openTtyLine("COM199");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.reason(), "COM199: no such port (" + windowsErrorText(ERROR_FILE_NOT_FOUND) +
                                 "); is the adapter plugged in? Device Manager lists the ports "
                                 "under Ports (COM & LPT)");
}

// Each Windows error of an open is told with the hint in English and the system's own words.
TEST(ComOpen, ReasonsGiveTheHintAndTheSystemsWords) {
  const struct {
    unsigned long code;
    std::string lead, tail;
  } cases[] = {
      {ERROR_ACCESS_DENIED, "busy (another program is using the port; ", ")"},
      {ERROR_SHARING_VIOLATION, "busy (another program is using the port; ", ")"},
      {ERROR_FILE_NOT_FOUND, "no such port (",
       "); is the adapter plugged in? Device Manager lists the ports under Ports (COM & LPT)"},
      {ERROR_INVALID_FUNCTION, "not a serial port (", ")"},
      {ERROR_GEN_FAILURE, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comOpenReason(c.code), c.lead + windowsErrorText(c.code) + c.tail) << c.code;
  }
}

}  // namespace
}  // namespace kvr7
