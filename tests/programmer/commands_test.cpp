#include <gtest/gtest.h>

#include <numeric>

#include "sim_wire.h"

namespace kvr7::test {
namespace {

struct Step {
  const char* command;
  const char* answer;
};

// One session, in order: every command's answer shape, and the state the commands leave behind.
TEST(ProgrammerCommands, AnswerShapesOfASession) {
  // The buffer ends at 7FFFF, so BE80000 gets 13. BF10,1F,AA fills 16 bytes, which BR then finds
  // from 10 on; BI10,17 turns the first eight from AA into 55. Moving the 16 bytes to 7FFF0 just
  // fits, while 7FFF1 would need address 80000 and gets 13. After CL the AA bytes are gone, so the
  // same search answers 33. Commands that are unknown or badly formed get 40.
  static const Step kSteps[] = {
      {"ON", "00"},
      {"VR", "00:1.20"},
      {"US0", "00:0D,-,27C256,00,0"},
      {"US1", "00:07FFF"},
      {"US2", "00:00000,0"},
      {"TS9A", "21"},
      {"TS30, AMD    ,27C1024", "00:0FFFF"},
      {"US0", "00:30,AMD,27C1024,00,1"},
      {"US1", "00:0FFFF"},
      {"TS19", "00:1FFFF"},
      {"US0", "00:19,-,29F010,20,0"},
      {"BS1F0", "00"},
      {"TW1", "00"},
      {"US2", "00:001F0,1"},
      {"TW2", "40"},
      {"BS100000", "40"},
      {"XY", "40"},
      {"BE", "40"},
      {"BE7FFFF,12", "00"},
      {"BE80000,1", "13"},
      {"BR0,7FFFF,12", "00:7FFFF"},
      {"BR0,7FFFE,12", "33"},
      {"BF10,1F,AA", "00:00010"},
      {"BR0,7FFFF,AA", "00:00010"},
      {"BI10,17", "00:00010"},
      {"BR0,7FFFF,55", "00:00010"},
      {"BM10,1F,7FFF0", "00:7FFF0"},
      {"BM10,1F,7FFF1", "13"},
      {"CL", "00"},
      {"BR0,7FFFF,AA", "33"},
      {"ES", "00"},
      {"EE", "00"},
      {"SB7FFFF,80000", "13"},
      {"LB10,10", "13"},
      {"LB0", "40"},
  };
  // One wire serves all steps. With a new one per step, the selected device, the buffer contents
  // and the settings read back by US0 and US2 would be lost.
  SimWire wire;
  for (const auto& step : kSteps) {
    EXPECT_EQ(wire.ask(step.command), step.answer) << step.command;
  }
}

TEST(ProgrammerCommands, OffLineAndBareLineEndsAreNotAnswered) {
  SimWire wire;
  EXPECT_EQ(wire.ask("OF"), "<none>");
  EXPECT_EQ(wire.ask(""), "<none>");
  EXPECT_EQ(wire.ask("ON"), "00");
}

TEST(ProgrammerCommands, NoDeviceSelected) {
  SimWire wire(simOptions("device=none"));
  EXPECT_EQ(wire.ask("US0"), "00:-");
  EXPECT_EQ(wire.ask("US1"), "00:00000");
  EXPECT_EQ(wire.ask("RD0,FF,0"), "22");
  EXPECT_EQ(wire.ask("CL"), "00");  // buffer commands need no device
}

TEST(ProgrammerCommands, BaudChangeTakesEffectAfterItsAnswer) {
  SimWire wire;
  // The answer is readable while the PC is still at 9600, so the programmer switches only after
  // sending it.
  EXPECT_EQ(wire.ask("BP19200"), "00");
  EXPECT_EQ(wire.ask("ON", 500), "<none>");  // the PC is still at 9600
  wire.line.setBaud(19200);
  EXPECT_EQ(wire.ask("ON"), "00");
  EXPECT_EQ(wire.ask("BP14400"), "40");
}

TEST(ProgrammerCommands, PcAtAnotherSpeedGetsNoAnswer) {
  SimWire wire;
  wire.line.setBaud(19200);
  EXPECT_EQ(wire.collect(0), "");
  wire.send("ON\r\n");
  EXPECT_EQ(wire.collect(1000), "");
  wire.line.setBaud(9600);
  EXPECT_EQ(wire.ask("ON"), "00");  // the garbled line left nothing behind
  // An answer under way when the PC changes speed arrives garbled: no line end in it.
  wire.send("US0\r\n");
  // The speed changes after the command has gone out but before its answer is in, so just the
  // answer is damaged. Without a line end in it, a reader that waits for whole lines cannot take
  // it for an answer.
  wire.line.setBaud(4800);
  const std::string garbled = wire.collect(50);
  EXPECT_FALSE(garbled.empty());
  EXPECT_EQ(garbled.find('\n'), std::string::npos);
}

TEST(ProgrammerCommands, RtsHoldsTheAnswerBack) {
  SimWire wire;
  // Only the second argument differs between the two calls. The answer is held and not lost: it
  // arrives once that argument is true.
  wire.line.setModemControl(true, false);
  wire.send("VR\r\n");
  EXPECT_EQ(wire.collect(100), "");
  wire.line.setModemControl(true, true);
  EXPECT_EQ(wire.answer(), "00:1.20");
}

TEST(ProgrammerCommands, CtsDropsWhileRealisticInputQueuesUp) {
  SimWire wire(simOptions("timing=realistic"));
  EXPECT_TRUE(wire.line.cts());
  // No line end is sent, so no command runs and CTS depends only on the bytes still queued. At ten
  // bits a byte, 40 bytes need 400 / 9600 s.
  wire.send(std::string(40, 'X'));
  EXPECT_FALSE(wire.line.cts());
  wire.collect(50);  // 40 bytes at 9600 baud take about 42 ms
  EXPECT_TRUE(wire.line.cts());
}

TEST(ProgrammerCommands, EscBreaksAndIsAlwaysConfirmed) {
  SimWire wire;
  wire.send("VR,1,2");  // half a line
  wire.send("\x1B");
  EXPECT_EQ(wire.answer(), "34");
  EXPECT_EQ(wire.ask("ON"), "00");  // the half line was dropped
  wire.send("\x1B");
  EXPECT_EQ(wire.answer(), "34");  // idle: confirmed all the same
}

TEST(ProgrammerCommands, EscStopsARealisticOperationWhereItIs) {
  SimWire wire(simOptions("timing=realistic"));
  auto& ram = wire.programmer().bufferRam();
  // Zeros make progress countable: a cell that has not been programmed does not hold 0, so each
  // zero in the chip is a written location.
  std::fill(ram.begin(), ram.begin() + 0x8000, std::uint8_t{0x00});
  wire.send("PG0,7FFF,0\r\n");
  EXPECT_EQ(wire.answer(1000), std::nullopt);  // blank check 0.33 s, then writing
  wire.send("\x1B");
  EXPECT_EQ(wire.answer(), "34");
  const auto& cells = wire.programmer().chip().cells;
  const auto written = std::count(cells.begin(), cells.end(), std::uint16_t{0x00});
  // The bounds show that writing had begun and was cut short: fewer than 32768 locations are done.
  // An exact count would tie the test to the simulated write time.
  EXPECT_GT(written, 1000);
  EXPECT_LT(written, 0x8000);
  EXPECT_EQ(wire.ask("ON"), "00");
}

TEST(ProgrammerCommands, RealisticOperationTakesItsTime) {
  SimWire wire(simOptions("timing=realistic"));
  wire.send("BL0,7FFF\r\n");
  // The two waits bracket the expected 327.68 ms: nothing by 300 ms, the answer by 400 ms.
  EXPECT_EQ(wire.answer(300), std::nullopt);
  EXPECT_EQ(wire.answer(100), "00");  // 32768 locations of 10 us
}

}  // namespace
}  // namespace kvr7::test
