// Realistic timing on the in-process line: bytes go and are taken at the line speed, a dropped
// RTS holds them, and a host in real time is told when it has to look again.
#include <gtest/gtest.h>

#include "programmer/programmer.h"
#include "sim_wire.h"

namespace kvr7::test {
namespace {

// Milliseconds until count bytes have arrived (the wire steps 1 ms at a time), or -1.
int msUntil(SimWire& wire, std::size_t count, int limitMs, std::string* got = nullptr) {
  std::string bytes;
  for (int ms = 0; ms <= limitMs; ++ms) {
    for (int b; (b = wire.line.readByte()) >= 0;) bytes.push_back(static_cast<char>(b));
    if (bytes.size() >= count) {
      if (got != nullptr) *got = bytes;
      return ms;
    }
    wire.clock.advanceUs(1000);
  }
  return -1;
}

struct SpeedCase {
  std::uint32_t baud;
  std::uint32_t bytes;
};

void PrintTo(const SpeedCase& c, std::ostream* os) {
  *os << c.baud << " baud, " << c.bytes << " bytes";
}

class LineSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(LineSpeed, SaveStreamAndLoadGoAtTenBitsAByte) {
  const auto [baud, bytes] = GetParam();
  SimWire wire(simOptions("timing=realistic,baud=" + std::to_string(baud)));
  wire.line.setBaud(baud);
  char end[16];
  std::snprintf(end, sizeof end, "%X", bytes - 1);
  const std::string save = std::string("SB0,") + end + "\r\n";
  const double byteMs = 10'000.0 / baud;
  wire.send(save);
  const double expected = static_cast<double>(save.size() + bytes) * byteMs;
  const int took = msUntil(wire, bytes, static_cast<int>(expected * 2));
  EXPECT_GE(took, static_cast<int>(expected) - 1) << baud;
  EXPECT_LE(took, static_cast<int>(expected) + 2) << baud;

  // A binary load is taken in at the same speed: its answer comes once the last byte is in.
  ASSERT_EQ(wire.ask("LB" + std::to_string(bytes), 100), "01");
  wire.send(std::string(bytes, 'x'));
  const int loaded = msUntil(wire, 4, static_cast<int>(bytes * byteMs * 2.0));
  EXPECT_GE(loaded, static_cast<int>(bytes * byteMs) - 1) << baud;
  EXPECT_LE(loaded, static_cast<int>((bytes + 4) * byteMs) + 2) << baud;
}

INSTANTIATE_TEST_SUITE_P(Speeds, LineSpeed,
                         ::testing::Values(SpeedCase{1200, 128}, SpeedCase{9600, 1024},
                                           SpeedCase{38400, 4096}, SpeedCase{115200, 16384}),
                         [](const ::testing::TestParamInfo<SpeedCase>& param) {
                           return "Baud" + std::to_string(param.param.baud);
                         });

TEST(Pacing, InstantTimingSendsEverythingAtOnce) {
  SimWire wire;
  wire.send("SB0,FFFF\r\n");
  EXPECT_EQ(msUntil(wire, 0x10000, 0), 0);
}

TEST(Pacing, BytesHeldByRtsResumeAtTheLineSpeed) {
  SimWire wire(simOptions("timing=realistic"));
  wire.send("SB0,FFF\r\n");
  ASSERT_GE(msUntil(wire, 10, 100), 0);
  wire.line.setModemControl(true, false);
  EXPECT_EQ(wire.collect(200), "");
  wire.line.setModemControl(true, true);
  // 10 ms at 9600 baud carry about ten bytes, not the 200 ms that were held.
  const std::string after = wire.collect(10);
  EXPECT_GE(after.size(), 8u);
  EXPECT_LE(after.size(), 11u);
}

TEST(Pacing, WakeUpTimesForAHostInRealTime) {
  SimOptions options = simOptions("timing=realistic");
  sim::Programmer p(options, 0);
  EXPECT_EQ(p.nextWakeUs(), UINT64_MAX);  // idle: sleep until a byte comes
  for (int i = 0; i < 16; ++i) p.receiveByte('X', 0);
  EXPECT_EQ(p.inputRoom(), 0u);
  // Woken once eight bytes have been taken, not for every byte.
  const std::uint64_t refill = p.nextWakeUs();
  EXPECT_NEAR(static_cast<double>(refill), 8 * 1041.0, 10.0);
  p.advance(refill);
  EXPECT_EQ(p.inputRoom(), sim::Programmer::kInputRefill);

  // Bytes for the PC: a stream in slices, the line end of an answer at its own time.
  sim::Programmer r(options, 0);
  for (const char c : std::string("SB0,FF\r\n")) r.receiveByte(static_cast<std::uint8_t>(c), 0);
  r.advance(8 * 1042);
  const std::uint64_t first = r.nextEventUs();
  EXPECT_EQ(r.nextWakeUs(), first + sim::Programmer::kOutputSliceUs);
  sim::Programmer a(options, 0);
  for (const char c : std::string("ON\r\n")) a.receiveByte(static_cast<std::uint8_t>(c), 0);
  a.advance(4 * 1042);
  const std::uint64_t lineEnd = a.nextEventUs() + 3 * 1042;  // "00\r\n": four bytes at 9600
  const std::uint64_t slice = a.nextWakeUs();
  EXPECT_EQ(slice, a.nextEventUs() + sim::Programmer::kOutputSliceUs);
  EXPECT_EQ(a.takeByte(slice), '0');
  EXPECT_EQ(a.takeByte(slice), '0');
  EXPECT_EQ(a.takeByte(slice), -1);
  EXPECT_NEAR(static_cast<double>(a.nextWakeUs()), static_cast<double>(lineEnd), 2.0);

  // A long operation is looked at now and then; one about to end, at its end.
  sim::Programmer q(options, 0);
  for (const char c : std::string("BL0,7FFF\r\n")) q.receiveByte(static_cast<std::uint8_t>(c), 0);
  q.advance(20'000);
  ASSERT_TRUE(q.busy());
  EXPECT_EQ(q.nextWakeUs(), 40'000u);
  q.advance(320'000);
  const std::uint64_t end = q.nextWakeUs();
  EXPECT_GT(end, 320'000u);
  EXPECT_LT(end, 340'000u);
  q.advance(end);
  EXPECT_FALSE(q.busy());
  EXPECT_EQ(q.takeByte(end + 2000), '0');
}

}  // namespace
}  // namespace kvr7::test

namespace kvr7::test {
namespace {

// The in-process line tells the PC's clock when the programmer next needs it: never while it is
// idle (so a program waiting for a key sleeps), soon while an answer is on its way.
TEST(SimLineService, DueOnlyWhileTheProgrammerHasSomethingToDo) {
  SimWire wire;
  wire.clock.advanceUs(10'000);
  const std::uint64_t now = wire.clock.nowUs();
  EXPECT_EQ(wire.line.nextServiceUs(now), Line::kNoServiceDue);
  for (const char c : std::string("VR\r\n")) wire.line.writeByte(static_cast<std::uint8_t>(c));
  const std::uint64_t due = wire.line.nextServiceUs(now);
  EXPECT_NE(due, Line::kNoServiceDue);
  EXPECT_GE(due, now);
  for (int ms = 0; ms < 2000 && wire.line.nextServiceUs(wire.clock.nowUs()) != Line::kNoServiceDue;
       ++ms) {
    wire.clock.advanceUs(1000);
    while (wire.line.readByte() >= 0) {
    }
  }
  EXPECT_EQ(wire.line.nextServiceUs(wire.clock.nowUs()), Line::kNoServiceDue);
}

}  // namespace
}  // namespace kvr7::test
