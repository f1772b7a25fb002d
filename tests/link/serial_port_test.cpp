// The serial port driver against the PC model and a scripted far end.
#include "link/serial_port.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/environment.h"
#include "tests/link/scripted_peer.h"

namespace kvr7 {
namespace {

using linktest::LinkFixture;
using linktest::programName;

// Drives the serial port code against a modelled PC, with its UART, interrupt controller and
// vectors, and a scripted peer on the wire. Received bytes pass from the peer's timed queue
// through the UART's interrupt into the ring, where takeByte, receiveByte and receiveLine fetch
// them; sent bytes leave only while the peer holds CTS up. The clock is virtual, so long timeouts
// can be checked to the millisecond. Bytes reach the ring as that clock moves on, which is why
// tests wait 1 ms before they look at pendingBytes.
TEST(LinkPortChoice, SecondPortOptionThenEnvironmentThenPortOne) {
  struct Case {
    bool useSecondPort;
    const char* kvr7;  // nullptr: variable not set
    int port;
  };
  // The variable is read as a leading number, so " 2" and "2abc" both mean 2. Other values, or
  // none, give port 1, and the option overrides them all.
  for (const Case c :
       {Case{false, nullptr, 1}, Case{false, "0", 1}, Case{false, "3", 1}, Case{false, "-2", 1},
        Case{false, "-1", 1}, Case{false, "2", 2}, Case{false, " 2", 2}, Case{false, "2abc", 2},
        Case{false, "1", 1}, Case{false, "two", 1}, Case{true, "1", 2}, Case{true, nullptr, 2}}) {
    FakeEnvironment env;
    if (c.kvr7 != nullptr) env.set("KVR7", c.kvr7);
    EXPECT_EQ(choosePortNumber(c.useSecondPort, env), c.port)
        << (c.kvr7 ? c.kvr7 : "(unset)") << " -P=" << c.useSecondPort;
  }
  EXPECT_EQ(portBaseAddress(1), 0x3F8);
  EXPECT_EQ(portBaseAddress(2), 0x2F8);
  // Port 0 gets the base of port 2, not that of port 1.
  EXPECT_EQ(portBaseAddress(0), 0x2F8);
}

TEST(LinkPortChoice, DivisorTable) {
  struct Case {
    std::uint32_t baud;
    std::uint16_t divisor;
  };
  // Listed rates get 115200 / baud, for instance 115200 / 9600 = 12. A rate outside the table gets
  // 12 as well: 14400 would divide to 8 but runs at 9600.
  for (const Case c : {Case{600, 192}, Case{1200, 96}, Case{2400, 48}, Case{4800, 24},
                       Case{9600, 12}, Case{19200, 6}, Case{38400, 3}, Case{57600, 2},
                       Case{115200, 1}, Case{14400, 12}, Case{0, 12}, Case{300, 12}}) {
    EXPECT_EQ(baudDivisor(c.baud), c.divisor) << c.baud;
  }
}

TEST_F(LinkFixture, OpenProgramsTheUartPicAndVectorAndCloseUndoesTheHook) {
  struct Case {
    int port;
    std::uint16_t base;
    // COM1 uses IRQ 4, hence vector 8 + 4 = 0x0C and mask bit 1 << 4 = 0x10; COM2 uses IRQ 3,
    // hence 0x0B and 0x08.
    std::uint8_t vector, maskBit;
    std::uint32_t baud, lineBaud;
  };
  for (const Case c :
       {Case{1, 0x3F8, 0x0C, 0x10, 14400, 9600}, Case{2, 0x2F8, 0x0B, 0x08, 115200, 115200},
        Case{1, 0x3F8, 0x0C, 0x10, 38400, 38400}}) {
    SCOPED_TRACE(c.port);
    // A recognisable address plays the handler that was there before; closing must put exactly
    // this one back.
    const FarPtr previous{0x1234, 0xF000};
    pc.vectors().set(c.vector, InterruptVector{previous, {}});
    // With every line masked beforehand, the check shows that opening clears its own bit only:
    // 0xFF becomes 0xEF for COM1.
    pc.ports().out(0x21, 0xFF);
    // The peer outlives the rounds and its count is not cleared by open, so it starts from zero
    // here.
    peer.modemControlWrites = 0;
    Link& l = open(Program::Kvr7, c.port, c.baud);
    const Uart8250& uart = pc.uart(c.port);
    EXPECT_EQ(l.port.baseAddress, c.base);
    EXPECT_EQ(l.port.vectorNumber, c.vector);
    EXPECT_EQ(l.port.picMaskBit, c.maskBit);
    // 8 data bits, no parity, one stop bit; the divisor latch bit is clear again, as the data
    // registers need.
    EXPECT_EQ(uart.lineControl(), 0x03);
    EXPECT_EQ(uart.interruptEnable(), 0x01);
    // DTR, RTS and OUT2; on a PC, OUT2 lets the UART's interrupt through to the controller.
    EXPECT_EQ(uart.modemControl(), 0x0B);
    EXPECT_EQ(l.port.modemControl, 0x0B);
    EXPECT_EQ(peer.baud, c.lineBaud);
    EXPECT_TRUE(peer.dtr);
    EXPECT_TRUE(peer.rts);
    // DTR and RTS come up in a single write, so the far end sees no state with only one of them
    // raised.
    EXPECT_EQ(peer.modemControlWrites, 1);
    EXPECT_EQ(pc.pic().mask(), static_cast<std::uint8_t>(0xFF & ~c.maskBit));
    EXPECT_TRUE(pc.vectors().get(c.vector).handler);
    EXPECT_NE(pc.vectors().get(c.vector).address, previous);
    EXPECT_TRUE(pc.cpu().interruptsEnabled());

    closeSerialPort(l);
    EXPECT_EQ(pc.pic().mask(), 0xFF);
    EXPECT_EQ(pc.vectors().get(c.vector).address, previous);
    EXPECT_FALSE(pc.vectors().get(c.vector).handler);
    EXPECT_EQ(uart.modemControl(), 0x0B);  // the UART is left as it is
    closeSerialPort(l);                    // closing again changes nothing
    EXPECT_EQ(pc.pic().mask(), 0xFF);
    EXPECT_EQ(pc.vectors().get(c.vector).address, previous);
    pc.wireCom(c.port, nullptr);
  }
}

TEST_F(LinkFixture, CloseOfAPortNeverOpenedDoesNothing) {
  Link l(pc, kKvr7cProfile);
  // 0xE7 has the bits of IRQ 3 and IRQ 4 clear, so a close that masked either port's line would
  // show.
  pc.ports().out(0x21, 0xE7);
  closeSerialPort(l);
  EXPECT_EQ(pc.pic().mask(), 0xE7);
}

TEST_F(LinkFixture, ReceivedBytesReachTheRingInOrderOneInterruptEach) {
  Link& l = open(Program::Kvr7);
  const int eoiBefore = pc.pic().endOfInterruptCount();
  peer.arrive("ABC");
  clock.waitMs(1);
  EXPECT_EQ(pendingBytes(l), 3);
  // Each interrupt needs its own end-of-interrupt, or the controller holds back the next one on
  // that line.
  EXPECT_EQ(pc.pic().endOfInterruptCount() - eoiBefore, 3);
  EXPECT_EQ(takeByte(l), 'A');
  EXPECT_EQ(takeByte(l), 'B');
  EXPECT_EQ(takeByte(l), 'C');
  // 0x100 means an empty ring; it lies above every byte value, so a received 0xFF cannot be
  // mistaken for it.
  EXPECT_EQ(takeByte(l), 0x100);
  EXPECT_EQ(pendingBytes(l), 0);
}

// Builds test data in which lost bytes show. Within a block of 256 each value comes once, and i /
// 256 shifts the next block by one: byte 0 is 0, byte 256 is 1. Even a gap of exactly 256 bytes
// would change the text.
std::string pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  return s;
}

TEST_F(LinkFixture, RtsDropsAtTheHighWaterMarkAndRisesAtTheLowOneWithoutLosingBytes) {
  Link& l = open(Program::Kvr7);
  const std::string data = pattern(5000);
  peer.arrive(data);
  clock.waitMs(1);
  // RTS falls at 3840 waiting bytes, and the peer then holds back the other 1160.
  EXPECT_EQ(pendingBytes(l), 3840);
  EXPECT_FALSE(peer.rts);
  EXPECT_TRUE(peer.dtr);
  EXPECT_EQ(l.port.rtsRaised, 0);
  EXPECT_EQ(pc.uart(1).modemControl(), 0x09);  // OUT2 and DTR kept

  std::string got;
  while (pendingBytes(l) > 17) got.push_back(static_cast<char>(takeByte(l)));
  // At 17 bytes RTS is still down; the next take leaves 16 and raises it. The wide gap between the
  // two marks keeps RTS from toggling with every byte.
  EXPECT_FALSE(peer.rts);
  got.push_back(static_cast<char>(takeByte(l)));
  EXPECT_EQ(pendingBytes(l), 16);
  EXPECT_TRUE(peer.rts);
  EXPECT_TRUE(peer.dtr);
  EXPECT_EQ(l.port.rtsRaised, 1);

  while (got.size() < data.size()) {
    // receiveByte waits for a byte, where takeByte would report an empty ring while the held-back
    // rest is still on its way.
    const int b = receiveByte(l);
    ASSERT_NE(b, 0x100) << got.size();
    got.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(l.port.droppedBytes, 0u);
}

TEST_F(LinkFixture, AFullRingDropsNewBytesAndKeepsItsContents) {
  Link& l = open(Program::Kvr7c);
  peer.holdWhileRtsDropped = false;  // a far end that ignores RTS
  const std::string data = pattern(5000);
  peer.arrive(data);
  clock.waitMs(1);
  EXPECT_EQ(pendingBytes(l), kRingSize);
  EXPECT_EQ(l.port.droppedBytes, 5000u - kRingSize);
  std::string got;
  for (int b = takeByte(l); b != 0x100; b = takeByte(l)) got.push_back(static_cast<char>(b));
  // The oldest bytes survive: an overflow refuses the newcomers and overwrites nothing.
  EXPECT_EQ(got, data.substr(0, kRingSize));
  EXPECT_EQ(pendingBytes(l), 0);
  // The ring works on after the overflow.
  peer.arrive("xy");
  clock.waitMs(1);
  EXPECT_EQ(takeByte(l), 'x');
  EXPECT_EQ(takeByte(l), 'y');
}

TEST_F(LinkFixture, ReceiveLineEndsAtLfAndDropsTheCrBeforeIt) {
  struct Case {
    std::string input;
    std::uint16_t capacity;
    int result;
    std::string text;  // for result 1
  };
  // A capacity of 20 includes the closing NUL, so 19 characters fit and 20 give 0x200, with or
  // without a line end after them.
  const std::string twenty(20, 'X');
  for (const Case& c :
       {Case{std::string("00\r\n"), 20, 1, "00"}, Case{"\n", 20, 1, ""}, Case{"\r\n", 20, 1, ""},
        Case{twenty, 20, 0x200, ""}, Case{twenty + "\n", 20, 0x200, ""},
        Case{std::string(19, 'Y') + "\n", 20, 1, std::string(19, 'Y')},
        Case{std::string(18, 'Z') + "\r\n", 20, 1, std::string(18, 'Z')},
        Case{"A\rB\n", 20, 1, "A\rB"}, Case{"12\n34\n", 20, 1, "12"}}) {
    SCOPED_TRACE(c.input);
    Link& l = open(Program::Kvr7);
    peer.arrive(c.input);
    char buffer[64];
    // The filler makes a write past the capacity visible at buffer[20].
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(receiveLine(l, buffer, c.capacity), c.result);
    if (c.result == 1) {
      EXPECT_STREQ(buffer, c.text.c_str());
    } else {
      EXPECT_EQ(buffer[c.capacity], '#');  // nothing stored beyond the capacity
    }
    // Clears what the call left waiting, such as the second line of "12\n34\n", before the next
    // round uses the same peer.
    flushInput(l);
    closeSerialPort(l);
  }
}

TEST_F(LinkFixture, WaitsEndAfterTheProgramsLimit) {
  for (const Program p : {Program::Kvr7, Program::Kvr7c}) {
    SCOPED_TRACE(programName(p));
    Link& l = open(p);
    char buffer[20];
    std::uint64_t start = waited();
    EXPECT_EQ(receiveLine(l, buffer, 20), 0x100);
    EXPECT_EQ(waited() - start, l.linkTimeout);  // limit + 1 attempts, no wait after the last
    start = waited();
    EXPECT_EQ(receiveByte(l), 0x100);
    EXPECT_EQ(waited() - start, l.linkTimeout);

    peer.ctsRaised = false;
    start = waited();
    EXPECT_EQ(sendByte(l, 'X'), 0);
    // Sending waits one millisecond longer than receiving, 12288 against 12287 for kvr7, and the
    // byte is not sent.
    EXPECT_EQ(waited() - start, l.linkTimeout + 1u);
    EXPECT_EQ(peer.sent, "");
    peer.ctsRaised = true;
    closeSerialPort(l);
  }
  EXPECT_EQ(linkTimeoutFor(Program::Kvr7), 12287);
  EXPECT_EQ(linkTimeoutFor(Program::Kvr7c), 32767);
}

// The limit starts anew with each byte: the line takes 30000 ms in all, far over 12287, but no gap
// is longer than 10000.
TEST_F(LinkFixture, ALineThatTricklesInIsReceivedAsLongAsEachByteComesInTime) {
  Link& l = open(Program::Kvr7);
  peer.arrive("0", 10'000'000);
  peer.arrive("0", 20'000'000);
  peer.arrive("\n", 30'000'000);
  char buffer[20];
  EXPECT_EQ(receiveLine(l, buffer, 20), 1);
  EXPECT_STREQ(buffer, "00");
  EXPECT_EQ(waited(), 30'000u);
}

TEST_F(LinkFixture, SendWaitsForCtsAndStopsAtTheFirstByteThatFails) {
  Link& l = open(Program::Kvr7);
  // CTS comes up after 5000 ms, within the 12287 ms that kvr7 waits for it.
  peer.ctsFromUs = 5'000'000;
  EXPECT_EQ(sendText(l, "ON\r\n"), 1);
  ASSERT_EQ(peer.sent, "ON\r\n");
  EXPECT_GE(peer.sentAtUs.front(), 5'000'000u);

  // Four bytes are out already, so CTS drops at six: U and S pass, 0 times out, and the CR and LF
  // are not tried.
  peer.ctsDropAfterBytes = peer.sent.size() + 2;
  EXPECT_EQ(sendText(l, "US0\r\n"), 0);
  EXPECT_EQ(peer.sent, "ON\r\nUS");

  const std::uint64_t before = waited();
  // CTS is still down here, yet an empty text succeeds at once because there is no byte to wait
  // for.
  EXPECT_EQ(sendText(l, ""), 1);
  EXPECT_EQ(waited(), before);
}

TEST_F(LinkFixture, FlushInputDiscardsWhatWaitsAndNeverWaits) {
  Link& l = open(Program::Kvr7c);
  flushInput(l);
  EXPECT_EQ(waited(), 0u);
  peer.arrive("stale answer\n");
  clock.waitMs(1);
  ASSERT_GT(pendingBytes(l), 0);
  flushInput(l);
  EXPECT_EQ(pendingBytes(l), 0);
  EXPECT_EQ(takeByte(l), 0x100);
  // The one millisecond is the test's own wait; neither flush added to it.
  EXPECT_EQ(waited(), 1u);
}

TEST_F(LinkFixture, SetRtsKeepsDtrAndOut2) {
  Link& l = open(Program::Kvr7);
  setRts(l, 0);
  EXPECT_EQ(pc.uart(1).modemControl(), 0x09);
  EXPECT_EQ(l.port.rtsRaised, 0);
  EXPECT_FALSE(peer.rts);
  EXPECT_TRUE(peer.dtr);
  // Any value but zero raises RTS, and rtsRaised is stored as 1, not as the 7 passed in.
  setRts(l, 7);
  EXPECT_EQ(pc.uart(1).modemControl(), 0x0B);
  EXPECT_EQ(l.port.rtsRaised, 1);
  EXPECT_TRUE(peer.rts);
}

}  // namespace
}  // namespace kvr7
