// The PC model: UART registers, the 8259, interrupt delivery and the clocks.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include <deque>
#include <vector>

#include "platform/clock/clock.h"
#ifndef _WIN32
#include "platform/clock/posix/fd_wait_handle.h"
#endif
#include "platform/pc/far_memory.h"
#include "platform/pc/pc.h"
#include "platform/terminal/keyboard.h"

namespace kvr7 {
namespace {

class FakeLine final : public Line {
 public:
  void setBaud(std::uint32_t b) override { baud = b; }
  void setModemControl(bool d, bool r) override {
    dtr = d;
    rts = r;
  }
  bool cts() override { return ctsRaised; }
  bool writeByte(std::uint8_t b) override {
    sent.push_back(b);
    return true;
  }
  int readByte() override {
    if (incoming.empty()) return -1;
    const int b = incoming.front();
    incoming.pop_front();
    return b;
  }
  void service(std::uint64_t nowUs) override { lastServiceUs = nowUs; }

  std::uint32_t baud = 0;
  bool dtr = false, rts = false, ctsRaised = true;
  std::vector<std::uint8_t> sent;
  std::deque<std::uint8_t> incoming;
  std::uint64_t lastServiceUs = 0;
};

struct PcFixture : ::testing::Test {
  VirtualClock clock;
  NoKeyboard keyboard;
  Pc pc{clock, keyboard};
  FakeLine line;
  std::vector<std::uint8_t> received;

  void SetUp() override { pc.wireCom(1, &line); }

  // A receive handler as a driver would install it: reads IIR, LSR, RBR and ends the interrupt.
  void installHandler() {
    pc.vectors().set(0x0C, {FarPtr{0x10, 0x20}, [this](Registers&) {
                              pc.ports().in(kCom1Base + 2);
                              if (pc.ports().in(kCom1Base + 5) & 1) {
                                received.push_back(pc.ports().in(kCom1Base));
                              }
                              pc.ports().out(0x20, 0x20);
                            }});
  }
  void enableReceiveInterrupt() {
    pc.ports().out(kCom1Base + 1, 0x01);
    pc.ports().out(kCom1Base + 4, 0x0B);
    pc.ports().out(0x21, static_cast<std::uint8_t>(pc.ports().in(0x21) & ~0x10));
  }
};

TEST_F(PcFixture, DivisorLatchSetsTheLineSpeedWhenClosed) {
  struct Case {
    std::uint8_t low, high;
    std::uint32_t baud;
  };
  for (const Case c :
       {Case{12, 0, 9600}, Case{1, 0, 115200}, Case{3, 0, 38400}, Case{0x80, 1, 300}}) {
    pc.ports().out(kCom1Base + 3, 0x80);
    pc.ports().out(kCom1Base + 0, c.low);
    pc.ports().out(kCom1Base + 1, c.high);
    EXPECT_EQ(pc.ports().in(kCom1Base + 0), c.low);
    pc.ports().out(kCom1Base + 3, 0x03);
    EXPECT_EQ(line.baud, c.baud) << int(c.low);
  }
}

TEST_F(PcFixture, ModemControlDrivesDtrAndRtsAndStatusReadsCts) {
  pc.ports().out(kCom1Base + 4, 0x0B);
  EXPECT_TRUE(line.dtr);
  EXPECT_TRUE(line.rts);
  pc.ports().out(kCom1Base + 4, 0x09);
  EXPECT_TRUE(line.dtr);
  EXPECT_FALSE(line.rts);
  EXPECT_EQ(pc.ports().in(kCom1Base + 6) & 0x10, 0x10);
  line.ctsRaised = false;
  EXPECT_EQ(pc.ports().in(kCom1Base + 6) & 0x10, 0);
}

TEST_F(PcFixture, TransmitGoesToTheLineAndTheTransmitterIsReady) {
  EXPECT_EQ(pc.ports().in(kCom1Base + 5) & 0x20, 0x20);
  pc.ports().out(kCom1Base + 0, 'O');
  pc.ports().out(kCom1Base + 0, 'N');
  EXPECT_EQ(line.sent, (std::vector<std::uint8_t>{'O', 'N'}));
}

TEST_F(PcFixture, EachArrivedByteIsOneInterruptWhenTheWaitPasses) {
  installHandler();
  enableReceiveInterrupt();
  line.incoming = {'0', '0', '\r', '\n'};
  clock.waitMs(1);
  EXPECT_EQ(received, (std::vector<std::uint8_t>{'0', '0', '\r', '\n'}));
  EXPECT_EQ(pc.pic().endOfInterruptCount(), 4);
  EXPECT_EQ(line.lastServiceUs, 1000u);
}

TEST_F(PcFixture, InterruptIsHeldOffByMaskCliOut2AndMissingEoi) {
  installHandler();
  enableReceiveInterrupt();
  pc.ports().out(0x21, 0xFF);  // masked at the 8259
  line.incoming = {'A', 'B'};
  clock.waitMs(1);
  EXPECT_TRUE(received.empty());
  EXPECT_FALSE(pc.waitHandle().valid());  // receive buffer full: nothing to wake up for
  pc.ports().out(0x21, 0xEF);
  pc.cpu().disableInterrupts();
  clock.waitMs(1);
  EXPECT_TRUE(received.empty());
  pc.cpu().enableInterrupts();
  clock.waitMs(1);
  EXPECT_EQ(received.size(), 2u);

  // A handler that forgets the end of interrupt gets no second interrupt.
  pc.vectors().set(
      0x0C, {FarPtr{}, [this](Registers&) { received.push_back(pc.ports().in(kCom1Base)); }});
  received.clear();
  line.incoming = {'X', 'Y'};
  clock.waitMs(1);
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(PcFixture, ReadingAStatusRegisterDeliversWhatArrived) {
  installHandler();
  enableReceiveInterrupt();
  line.incoming = {'Z'};
  pc.ports().in(kCom1Base + 5);
  EXPECT_EQ(received, (std::vector<std::uint8_t>{'Z'}));
}

TEST(VirtualClock, WaitsMoveTimeInMillisecondSteps) {
  VirtualClock clock;
  clock.waitMs(32768);
  EXPECT_EQ(clock.nowUs(), 32768000u);
  EXPECT_EQ(clock.waitedMs(), 32768u);
}

TEST(RealClock, WaitsAtLeastTheTimeAsked) {
  RealClock clock;
  const auto start = clock.nowUs();
  clock.waitMs(5);
  EXPECT_GE(clock.nowUs() - start, 5000u);
}

// A pause lasts its own length: a lone 1 ms step (drawn between two rows of a list) is not
// stretched to the idle slice, and a longer pause right after a run of steps that slept slices is
// not shortened by the time those slices paid for ahead.
TEST(RealClock, APauseLastsItsOwnLength) {
  struct Quiet final : WaitSource {
    void service(std::uint64_t) override {}
    std::uint64_t nextServiceUs(std::uint64_t) const override { return kNoServiceDue; }
  };
  RealClock clock;
  Quiet source;
  clock.setWaitSource(&source);
  std::uint64_t paused = 0;
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the program works meanwhile
    const std::uint64_t start = clock.nowUs();
    clock.waitMs(1);
    paused += clock.nowUs() - start;
  }
  EXPECT_GE(paused, 5000u);
  EXPECT_LT(paused, 50'000u) << "lone 1 ms pauses took the idle slice";
  for (int step = 0; step < 25; ++step) clock.waitMs(1);  // slices paid for ahead
  const std::uint64_t start = clock.nowUs();
  clock.waitMs(5);
  EXPECT_GE(clock.nowUs() - start, 5000u);
  clock.setWaitSource(nullptr);
}

// A PC with nothing wired and no keyboard that can be typed on, waiting only to receive: its idle
// single steps sleep a long slice (a few wake-ups over the whole wait).  With a keyboard whose
// descriptor the clock cannot watch, or in a wait to send, the clock's own short one.  Either way
// the steps keep their length on average.
TEST(RealClock, IdleStepsWithoutAKeyboardSleepLongSlicesWhileOnlyReceiving) {
  struct Counting final : WaitSource {
    explicit Counting(std::uint64_t slice) : sliceUs(slice) {}
    void service(std::uint64_t) override { ++services; }
    std::uint64_t nextServiceUs(std::uint64_t) const override { return kNoServiceDue; }
    std::uint64_t idleSliceUs() const override { return sliceUs; }
    std::uint64_t sliceUs;
    int services = 0;
  };
  struct Case {
    bool keyboard;
    bool receiveOnly;
    bool longSlices;
  };
  for (const Case& c :
       {Case{false, true, true}, Case{true, true, false}, Case{false, false, false}}) {
    SCOPED_TRACE(std::string(c.keyboard ? "keyboard" : "none") +
                 (c.receiveOnly ? ", receiving" : ", sending"));
    RealClock clock;
    NoKeyboard none;
    ScriptedKeyboard keys(clock);
    Pc pc(clock, c.keyboard ? static_cast<Keyboard&>(keys) : none);
    pc.setReceiveOnly(c.receiveOnly);
    Counting source(pc.idleSliceUs());
    clock.setWaitSource(&source);
    const auto start = clock.nowUs();
    for (int step = 0; step < 400; ++step) clock.waitMs(1);
    const auto took = clock.nowUs() - start;
    EXPECT_GE(took, 400'000u);
    EXPECT_LT(took, 800'000u);
    if (c.longSlices) {
      // About one a 200 ms slice, after the first steps that last their 1 ms.
      EXPECT_LE(source.services, 3 * 2 + 2 * static_cast<int>(RealClock::kExactSteps));
    } else {
      EXPECT_GE(source.services, 400 / 20);  // about one a 20 ms slice
    }
    clock.setWaitSource(nullptr);
  }
}

// A keyboard whose descriptor the clock watches holds a lone ESC back until a due time: a wait
// that only receives sleeps long slices all the same, and its step ends when the key comes out.
TEST(RealClock, AWatchedKeyboardKeepsLongSlicesAndItsHeldKeyEndsTheStepWhenDue) {
#ifdef _WIN32
  GTEST_SKIP() << "a keyboard on a POSIX pipe";
#else
  struct HeldEscKeyboard final : Keyboard {
    bool keyWaiting() override { return false; }
    int takeKey() override { return -1; }
    WaitHandle waitHandle() const override { return fdWaitHandle(fd); }
    std::uint64_t keyDueUs() const override { return dueUs; }
    int fd = -1;
    std::uint64_t dueUs = kNoKeyDue;
  };
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  RealClock clock;
  HeldEscKeyboard keyboard;
  keyboard.fd = fds[0];
  Pc pc(clock, keyboard);
  pc.setReceiveOnly(true);
  EXPECT_EQ(pc.idleSliceUs(), Pc::kLongSliceUs);
  const std::uint64_t start = clock.nowUs();
  keyboard.dueUs = start + 30'000;
  EXPECT_EQ(pc.nextServiceUs(start), keyboard.dueUs);
  // A loop of steps (its first steps last their 1 ms each).
  while (pc.typedInputs() == 0 && clock.nowUs() - start < 1'000'000) clock.waitMs(1);
  const std::uint64_t took = clock.nowUs() - start;
  EXPECT_GE(took, 30'000u);
  EXPECT_LT(took, Pc::kLongSliceUs) << "the held key did not end the step";
  EXPECT_EQ(pc.typedInputs(), 1u);
  // The program has not taken the key yet, and the keyboard still names its due time: the steps
  // after it sleep instead of spinning on that time.
  timespec cpuBefore{}, cpuAfter{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuBefore);
  const std::uint64_t quietStart = clock.nowUs();
  while (clock.nowUs() - quietStart < 300'000) clock.waitMs(1);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAfter);
  const long cpuUs = (cpuAfter.tv_sec - cpuBefore.tv_sec) * 1'000'000L +
                     (cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1000L;
  EXPECT_LT(cpuUs, 50'000L) << "the wait spun on a due time already past";
  EXPECT_EQ(pc.typedInputs(), 1u);
  ::close(fds[0]);
  ::close(fds[1]);
#endif
}

// A source with nothing due and a keyboard on a pipe: the wait for input sleeps without waking
// until its limit, and ends at once when a key is typed.
#ifndef _WIN32
class QuietSource final : public WaitSource {
 public:
  explicit QuietSource(int keyboardFd) : keyboardFd_(keyboardFd) {}
  void service(std::uint64_t) override { ++services; }
  WaitHandle keyboardHandle() const override { return fdWaitHandle(keyboardFd_); }
  bool takeInTyped() override {
    char buffer[16];
    if (::read(keyboardFd_, buffer, sizeof buffer) <= 0) return false;
    ++typed;
    return true;
  }
  std::uint64_t nextServiceUs(std::uint64_t) const override { return kNoServiceDue; }
  std::uint64_t progress() const override { return typed; }
  int services = 0;
  std::uint64_t typed = 0;

 private:
  int keyboardFd_;
};

#endif

TEST(RealClock, AWaitForInputSleepsUntilAKeyOrItsLimit) {
#ifdef _WIN32
  GTEST_SKIP() << "a keyboard on a POSIX pipe";
#else
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  RealClock clock;
  QuietSource source(fds[0]);
  clock.setWaitSource(&source);
  std::uint64_t start = clock.nowUs();
  clock.waitForInput(start + 150'000);
  EXPECT_GE(clock.nowUs() - start, 150'000u);
  EXPECT_LE(source.services, 3) << "the wait woke up while nothing happened";

  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(::write(fds[1], "k", 1), 1);
  });
  start = clock.nowUs();
  clock.waitForInput(Keyboard::kNoKeyDue);
  typist.join();
  EXPECT_EQ(source.typed, 1u);
  EXPECT_LT(clock.nowUs() - start, 1'000'000u);
  clock.setWaitSource(nullptr);
  ::close(fds[0]);
  ::close(fds[1]);
#endif
}

TEST(ScriptedKeyboard, KeysBecomeAvailableAtTheirTime) {
  VirtualClock clock;
  ScriptedKeyboard keys(clock);
  keys.press(27, 40'000'000);
  keys.pressExtended(scan::kF1, 40'000'000);
  EXPECT_FALSE(keys.keyWaiting());
  EXPECT_EQ(waitForKey(keys, clock), 27);
  EXPECT_EQ(clock.nowUs(), 40'000'000u);
  EXPECT_EQ(keys.takeKey(), 0);
  EXPECT_EQ(keys.takeKey(), scan::kF1);
  EXPECT_EQ(keys.takeKey(), -1);
}

TEST(FarMemory, RegionsAndProceduresResolve) {
  FarMemory memory;
  std::uint8_t block[52] = {};
  std::uint8_t other[10] = {};
  const FarPtr a = memory.map(block, sizeof block);
  const FarPtr b = memory.map(other, sizeof other);
  EXPECT_NE(a.segment, b.segment);
  EXPECT_EQ(memory.resolve(a, 52), block);
  EXPECT_EQ(memory.resolve(FarPtr{4, b.segment}, 6), other + 4);
  EXPECT_EQ(memory.resolve(FarPtr{8, b.segment}, 6), nullptr);  // runs past the region
  EXPECT_EQ(memory.resolve(FarPtr{}, 1), nullptr);
  EXPECT_EQ(FarPtr::fromPacked(a.packed()), a);

  const FarPtr p = memory.mapProcedure([](std::span<const std::uint16_t> args) {
    return static_cast<std::uint16_t>(args[0] + args[1]);
  });
  const std::uint16_t args[] = {2, 40};
  EXPECT_EQ(memory.callFar(p, args), 42);
  EXPECT_EQ(memory.callFar(a, args), 0);
}

}  // namespace
}  // namespace kvr7
