/*
 * Exercises the faults that can be ordered through the simulator's option text, and the parser of
 * that text. A fault is tied to the nth event with "@n" or to a chance in percent with "%p", and
 * may carry an argument after a colon. The fault tests pass such a text to SimWire, send commands
 * until the fault strikes and then check what state survived. The parser tests call
 * parseSimOptions directly and need no wire.
 */
#include <gtest/gtest.h>

#include "sim_wire.h"

namespace kvr7::test {
namespace {

TEST(SimFaults, EachKindOnTheNthCommand) {
  struct Case {
    const char* options;
    const char* firstAnswer;  // to the faulty first ON
  };
  static const Case kCases[] = {
      {"fault=silence@1", "<none>"},   {"fault=status@1:5A", "5A"},
      {"fault=status@1", "05"},        {"fault=slow@1:3000", "<none>"},  // within 2 s
      {"fault=power@1:500", "<none>"},
  };
  for (const auto& c : kCases) {
    SimWire wire(simOptions(c.options));
    EXPECT_EQ(wire.ask("ON", 2000), c.firstAnswer) << c.options;
    // Lets the trouble pass before the next command: the answer delayed by 3000 ms falls within
    // these 4000 ms in all and would otherwise be taken for the answer to the second ON.
    wire.collect(2000);
    EXPECT_EQ(wire.ask("ON"), "00") << c.options;  // the next command is served again
  }
}

TEST(SimFaults, GarbageReplacesTheAnswerButTheCommandRuns) {
  SimWire wire(simOptions("fault=garbage@2,seed=3"));
  EXPECT_EQ(wire.ask("ON"), "00");
  const std::string bad = wire.ask("BE10,77");
  EXPECT_NE(bad, "00");
  // The buffer is read directly, because the garbled answer cannot tell whether the command was
  // carried out.
  EXPECT_EQ(wire.programmer().bufferRam()[0x10], 0x77);
  SimWire again(simOptions("fault=garbage@2,seed=3"));
  again.ask("ON");
  EXPECT_EQ(again.ask("BE10,77"), bad);  // same seed, same garbage
}

TEST(SimFaults, PowerCycleLosesTheBufferKeepsTheChip) {
  // The PG command is the first, BS the second, so power fails on ON, the third, and stays off for
  // 500 ms. The waits of 100 and 450 ms below carry the test just past that.
  SimWire wire(simOptions("fault=power@3:500"));
  wire.programmer().bufferRam()[0] = 0x12;
  ASSERT_EQ(wire.ask("PG0,0,0"), "00:0012");
  ASSERT_EQ(wire.ask("BS100"), "00");
  EXPECT_EQ(wire.ask("ON", 100), "<none>");
  EXPECT_FALSE(wire.line.cts());
  wire.collect(450);
  EXPECT_TRUE(wire.line.cts());
  // The start address 100 set by BS is back at 0, so settings are lost together with the buffer.
  EXPECT_EQ(wire.ask("US2"), "00:00000,0");
  EXPECT_EQ(wire.programmer().bufferRam()[0], 0xFF);
  EXPECT_EQ(wire.programmer().chip().cells[0], 0x12);
}

TEST(SimFaults, ChecksumCountsRecords) {
  SimWire wire(simOptions("fault=checksum@2"));
  ASSERT_EQ(wire.ask("LH0"), "01");
  // Both records are correct in themselves: 01 + 11 = 12 needs EE, and 01 + 01 + 22 = 24 needs DC.
  // The 30 for the second one therefore comes from the fault, and LH0 is not counted.
  wire.send(":0100000011EE\n");
  EXPECT_EQ(wire.collect(0), "");
  wire.send(":0100010022DC\n");
  EXPECT_EQ(wire.answer(), "30");
}

TEST(SimFaults, ByChanceFollowsTheSeed) {
  auto answers = [](const char* options) {
    SimWire wire(simOptions(options));
    std::string all;
    // Forty commands at 30 percent make it practically certain that both outcomes occur. All
    // answers are joined, so comparing two runs compares the whole pattern of faults.
    for (int i = 0; i < 40; ++i) all += wire.ask("ON", 5) + " ";
    return all;
  };
  const std::string a = answers("fault=silence%30,seed=11");
  EXPECT_EQ(a, answers("fault=silence%30,seed=11"));
  EXPECT_NE(a.find("<none>"), std::string::npos);
  EXPECT_NE(a.find("00"), std::string::npos);
}

TEST(SimOptionsText, ParsesAndRejectsNamingTheOption) {
  struct Case {
    const char* text;
    bool ok;
    const char* errorPart;
  };
  // Events count from 1, so "@0" is refused. A status is one byte in hex, so 100 is too large.
  static const Case kCases[] = {
      {"", true, ""},
      {"device=27c512,rom=2.01,timing=realistic,baud=19200,seed=7,uv=5", true, ""},
      {"fault=silence@5,fault=slow%10:100,fault=status@2:21", true, ""},
      {"device=none", true, ""},
      {"colour=red", false, "colour"},
      {"device=2799", false, "device"},
      {"timing=fast", false, "timing"},
      {"baud=14400", false, "baud"},
      {"fault=smoke@1", false, "fault"},
      {"fault=silence@0", false, "fault"},
      {"fault=status@1:100", false, "fault"},
      {"rom", false, "rom"},
      {"rom=ABCDEFGHIJKLMNO", true, ""},  // 15 characters: "00:" + 15 + CR LF is 20 bytes
      {"rom=ABCDEFGHIJKLMNOP", false, "1 to 15 characters"},
      {"rom=1.2\n0", false, "rom"},
  };
  for (const auto& c : kCases) {
    SimOptions options;
    std::string error;
    EXPECT_EQ(parseSimOptions(c.text, options, error), c.ok) << c.text;
    // For accepted texts errorPart is empty, and find of an empty string succeeds at 0, so this
    // check has force only for the rejected ones.
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.text << ": " << error;
  }
  SimOptions options;
  std::string error;
  ASSERT_TRUE(parseSimOptions("device=27c512,fault=slow%10:100,timing=realistic", options, error));
  EXPECT_EQ(options.device, "27C512");
  EXPECT_EQ(options.timing, SimTiming::Realistic);
  ASSERT_EQ(options.faults.size(), 1u);
  EXPECT_EQ(options.faults[0].kind, SimFaultKind::Slow);
  EXPECT_EQ(options.faults[0].percent, 10u);
  EXPECT_EQ(options.faults[0].argument, 100u);
  EXPECT_FALSE(parseSimOptions("baud=1", options, error));
  EXPECT_EQ(options.device, "27C512");  // a rejected text leaves the options as they were
}

}  // namespace
}  // namespace kvr7::test
