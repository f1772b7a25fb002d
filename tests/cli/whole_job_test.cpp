// Whole jobs of kvr7c against the simulated programmer, in-process on the virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli_fixture.h"
#include "programmer/sim_line.h"
#include "tests/support/file_contents.h"

namespace kvr7::test {
namespace {

using ::testing::HasSubstr;

// Runs complete jobs of kvr7c with the fixture's line wired to a simulated programmer, which keeps
// a buffer and a device, so results come from real loads, programming, checks and saves instead of
// scripted replies. The simulator shares the fixture's clock, and the fixture keeps only a pointer
// to it. Commands build on each other within a run: T selects the device before anything else, and
// C clears the buffer so that bytes no record covers have a known value.
struct WholeJob : CliFixture {
  WholeJob() { wired = &sim; }
  SimLine sim{clock};
};

std::string sourceFile(const std::string& relative) {
  return support::readFile(std::string(KVR7_SOURCE_DIR) + "/" + relative);
}

TEST_F(WholeJob, LoadProgramVerifyAndSaveBack) {
  writeFile("SAMPLE.HEX", sourceFile("data/sample.hex"));
  writeFile("JOB.RSP",
            "T0D\nC\nLH SAMPLE.HEX\nB\nP\nV\nD7F00,7F0F\nSB COPY.BIN,0,7FFF\n"
            "SH COPY.HEX,0,7FFF\nQ\n");
  EXPECT_EQ(run({"@JOB.RSP"}), 0) << err();
  EXPECT_EQ(err(), "");
  const std::string o = out();
  EXPECT_THAT(o, HasSubstr("OK: code = D  32KBYTE EPROM\n"));
  EXPECT_THAT(o, HasSubstr("OK: Load = 203 line\n"));
  EXPECT_THAT(o, HasSubstr("7F00 A5 A4 A7 A6 A1 A0 A3 A2 AD AC AF AE A9 A8 AB AA "));
  const std::string image = readFile("COPY.BIN");
  // The range 0 to 7FFF is inclusive, hence 8000H bytes.
  ASSERT_EQ(image.size(), 0x8000u);
  EXPECT_EQ(image.substr(0, 16), "Kavrin-7 sample ");
  EXPECT_EQ(image.substr(0xC00, 4), "\xFF\xFF\xFF\xFF");

  // The saved records load back to the same image.
  errStream.clear();
  outStream.clear();
  controller->response = {};
  // C comes first so that the second image can only come from the records of COPY.HEX and not from
  // what the first job left in the buffer.
  EXPECT_EQ(runKvr7c(*controller, {"C", "LHCOPY.HEX", "SBAGAIN.BIN,0,7FFF", "Q"}), 0) << err();
  EXPECT_EQ(readFile("AGAIN.BIN"), image);
}

TEST_F(WholeJob, AVerifyErrorListsTheFirstDifference) {
  // Program the erased device with the cleared buffer, then change one buffer byte.
  writeFile("ONE.HEX", ":01012300AB30\n:00000001FF\n");
  // P runs before the load, so address 123H is still FF in the device while the buffer then
  // receives AB from the record; the verify range 0 to 1FF includes it.
  EXPECT_EQ(run({"T0D", "C", "P0,1FF", "LHONE.HEX", "V0,1FF"}), 1);  // a failure ends the run
  EXPECT_THAT(out(), HasSubstr("WARNING: verify error  address : RAM - ROM\n" +
                               std::string(22, ' ') + "  00123H : ABH - FFH\n\n"));
}

TEST_F(WholeJob, ABlankCheckAfterProgrammingNamesTheFirstProgrammedByte) {
  writeFile("ONE.HEX", ":01004000AA15\n:00000001FF\n");
  // Here the load comes before P, so AA reaches the device at 40H and the blank check stops there.
  EXPECT_EQ(run({"T0D", "C", "LHONE.HEX", "P", "B"}), 1);
  EXPECT_THAT(out(), HasSubstr("WARNING: blank error address - data\n" + std::string(21, ' ') +
                               " 00040H -  AAH\n\n"));
}

TEST_F(WholeJob, AnotherLineSpeedThanTheProgrammersGetsNoAnswer) {
  // 19200 is a speed that -S accepts, so the failure comes from the silent line and not from the
  // option; the port must be closed again even so.
  EXPECT_EQ(run({"-S19200"}, "Q\n"), 1);
  EXPECT_EQ(err(), cp("ERROR: 通信エラ－：ケ－ブル、電源を確認してください\n"));
  EXPECT_FALSE(link.port.open);
}

}  // namespace
}  // namespace kvr7::test
