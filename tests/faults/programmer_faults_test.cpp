// The programmer's own faults (silence, a wrong status, garbage, a checksum error) and a line full
// of noise: every command and transfer ends in bounded time with a result that is not success,
// and the programmer can be talked to afterwards.
#include <gtest/gtest.h>

#include <functional>

#include "fault_world.h"
#include "image/block_transfer.h"
#include "link/command_set.h"

namespace kvr7::faults {
namespace {

SimFault at(SimFaultKind kind, std::uint32_t nth, std::uint32_t argument = 0) {
  return SimFault{kind, nth, 0, argument};
}

using Action = std::function<ResultCode(World&)>;

struct Command {
  const char* name;
  Action run;
};

// Every command of the command set, as either program sends it.
const Command kCommands[] = {
    {"ON", [](World& w) { return programmerOnline(w.link); }},
    {"VR",
     [](World& w) {
       std::string version;
       return readRomVersion(w.link, version);
     }},
    {"US",
     [](World& w) {
       DeviceStatusFields f;
       return readDeviceStatus(w.link, f);
     }},
    {"TS",
     [](World& w) {
       std::uint32_t last = 0;
       return selectDeviceType(w.link, 0x0D, " ABC", "27C256", &last);
     }},
    {"BS", [](World& w) { return setBufferStart(w.link, 0x100); }},
    {"TW", [](World& w) { return setBufferType(w.link, 1); }},
    {"PG",
     [](World& w) {
       OperationFields f;
       return runDeviceOperation(w.link, "PG", 0, 0xFF, DeviceMode::All, false, f);
     }},
    {"CP",
     [](World& w) {
       OperationFields f;
       return runDeviceOperation(w.link, "CP", 0, 0xFF, DeviceMode::All, false, f);
     }},
    {"BL",
     [](World& w) {
       OperationFields f;
       return blankCheck(w.link, 0, 0xFF, false, f);
     }},
    {"ER", [](World& w) { return eraseDevice(w.link, kEepromClass, 0, 0xFF); }},
    {"CL", [](World& w) { return clearBuffer(w.link); }},
    {"BE", [](World& w) { return editBufferByte(w.link, 0x10, 0x55); }},
    {"BR",
     [](World& w) {
       std::uint32_t a = 0;
       return searchBuffer(w.link, 0, 0xFF, 0x12, &a);
     }},
    {"BF",
     [](World& w) {
       std::uint32_t a = 0;
       return fillBuffer(w.link, 0, 0xFF, 0x12, &a);
     }},
    {"BI",
     [](World& w) {
       std::uint32_t a = 0;
       return reverseBuffer(w.link, 0, 0xFF, &a);
     }},
    {"BM",
     [](World& w) {
       std::uint32_t a = 0;
       return moveBuffer(w.link, 0, 0xFF, 0x1000, &a);
     }},
    {"SB",
     [](World& w) {
       std::uint8_t bytes[16];
       return readBufferBytes(w.link, 0, 15, bytes, true);
     }},
    {"ES", [](World& w) { return setEraser(w.link, false); }},
    {"BP", [](World& w) { return setProgrammerBaud(w.link); }},
};

// A wrong status (05) to each command: what either program makes of it.  The status queries,
// VR and BP do not look at the status; the eraser passes it on; kvr7's BE reports 0x3000 alone.
TEST(ProgrammerFaults, AWrongStatusToEveryCommand) {
  for (const Program program : kPrograms) {
    for (const Command& c : kCommands) {
      SCOPED_TRACE(std::string(programName(program)) + " " + c.name);
      World w(program, simulator(SimTiming::Instant, {at(SimFaultKind::Status, 1, 0x05)}));
      ResultCode expected = unexpectedStatus(0x05);
      const std::string name = c.name;
      if (name == "VR" || name == "US" || name == "BP") expected = result::kOk;
      if (name == "ES") expected = 0x05;
      if (name == "BE") expected = result::kUnexpectedStatus;  // sent by kvr7 only
      if (name == "SB") expected = result::kReceiveFailed;     // "05" is no 16 bytes
      EXPECT_EQ(c.run(w), expected);
      EXPECT_LT(w.nowMs(), 2 * waitLimitMs(program));
      flushInput(w.link);
      EXPECT_EQ(programmerOnline(w.link), result::kOk);
    }
  }
}

// A command the programmer never hears: a short command runs into the waiting limit, a long
// operation is waited for until the user presses ESC.
TEST(ProgrammerFaults, SilenceEndsInTheWaitingLimitOrTheUsersBreak) {
  for (const Program program : kPrograms) {
    for (const Command& c : kCommands) {
      const std::string name = c.name;
      if (name == "BP") continue;  // its answer is not waited for beyond the limit either
      SCOPED_TRACE(std::string(programName(program)) + " " + name);
      World w(program, simulator(SimTiming::Instant, {at(SimFaultKind::Silence, 1)}));
      w.keys.press(27, 100'000'000);
      const bool longOperation = name == "PG" || name == "CP" || name == "BL" || name == "ER" ||
                                 name == "CL" || name == "BR" || name == "BF" || name == "BI" ||
                                 name == "BM";
      const ResultCode r = c.run(w);
      if (longOperation) {
        EXPECT_EQ(r, result::kUserBreak);
        EXPECT_GE(w.nowMs(), 100'000u);
        EXPECT_LT(w.nowMs(), 100'000 + 2 * waitLimitMs(program));
      } else {
        EXPECT_EQ(r, result::kReceiveFailed);
        EXPECT_LT(w.nowMs(), 25 * waitLimitMs(program));
      }
      flushInput(w.link);
      EXPECT_EQ(programmerOnline(w.link), result::kOk);
    }
  }
}

// Transfers whose command line is lost or answered with a wrong status: no success, a save leaves
// an empty file, in bounded time.
TEST(ProgrammerFaults, TransfersThatAreNotAcceptedFail) {
  for (const Program program : kPrograms) {
    for (const ImageKind kind : kKinds) {
      for (const SimFaultKind fault : {SimFaultKind::Silence, SimFaultKind::Status}) {
        const bool silent = fault == SimFaultKind::Silence;
        SCOPED_TRACE(std::string(programName(program)) + " " + kindName(kind) +
                     (silent ? " silence" : " status 05"));
        World w(program, simulator(SimTiming::Instant, {at(fault, 2, 0x05)}));
        fillPattern(w.ram(), 0, 0xFFF);
        ASSERT_EQ(w.save(kind, "IMAGE.DAT", 0, 0xFFF), result::kOk);
        const ResultCode load = w.load(kind, "IMAGE.DAT");
        const ResultCode notAccepted =
            program == Program::Kvr7 ? result::kUnexpectedStatus : unexpectedStatus(0x05);
        EXPECT_EQ(load, silent ? result::kReceiveFailed : notAccepted);
        EXPECT_LT(w.nowMs(), 2 * waitLimitMs(program));

        World s(program, simulator(SimTiming::Instant, {at(fault, 1, 0x05)}));
        const ResultCode save = s.save(kind, "OUT.DAT", 0, 0xFFF);
        // A binary save has no status line: the two digits and the line end are its first bytes,
        // and the rest never comes.
        EXPECT_EQ(save, silent || kind == ImageKind::Binary ? result::kReceiveFailed
                                                            : unexpectedStatus(0x05));
        EXPECT_LT(s.nowMs(), 2 * waitLimitMs(program));
        EXPECT_EQ(s.readHostFile("OUT.DAT"), silent || kind != ImageKind::Binary ? "" : "05\r\n");
        EXPECT_EQ(s.dos->openFileCount(), 0);
      }
    }
  }
}

// A checksum error in the middle of a record load: the load stops with 0x30 and the lines after
// the bad record are not taken into the buffer.
TEST(ProgrammerFaults, ChecksumErrorInTheMiddleOfALoad) {
  for (const Program program : kPrograms) {
    for (const ImageKind kind : {ImageKind::IntelHex, ImageKind::MotorolaS}) {
      SCOPED_TRACE(std::string(programName(program)) + " " + kindName(kind));
      World w(program, simulator(SimTiming::Realistic, {at(SimFaultKind::Checksum, 20)}));
      fillPattern(w.ram(), 0, 0xFFF);
      ASSERT_EQ(w.save(kind, "IMAGE.DAT", 0, 0xFFF), result::kOk);
      std::fill(w.ram().begin(), w.ram().end(), 0xFF);
      w.console.clear();
      EXPECT_EQ(w.load(kind, "IMAGE.DAT"), result::kChecksumError);
      EXPECT_EQ(w.console.text().find("OK: "), std::string::npos) << w.console.text();
      EXPECT_EQ(w.ram()[0xFFF], 0xFF);  // the end of the image never arrived
      w.clock.waitMs(500);
      flushInput(w.link);
      EXPECT_EQ(programmerOnline(w.link), result::kOk);
    }
  }
}

}  // namespace
}  // namespace kvr7::faults
