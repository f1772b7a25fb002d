// The Windows entry of the programs: the wide command line reaches the program's body as UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/program_entry.h"

namespace kvr7 {
namespace {

// Runs a recording body through runWithWideArguments and compares the arguments it received, kept
// in these globals, with the expected UTF-8 bytes.
std::vector<std::string> seen;
bool endsInNull = false;

int recordArguments(int argc, char** argv) {
  seen.assign(argv, argv + argc);
  // As in main, argv holds a null pointer after its last argument, at argv[argc].
  endsInNull = argv[argc] == nullptr;
  return 7;
}

TEST(ProgramEntryWindows, WideArgumentsReachTheBodyAsUtf8) {
  // The empty argument must keep its place, and lengths vary: U+00E9 becomes two bytes, C3 A9, and
  // U+20AC three.
  const wchar_t* const arguments[] = {L"kvr7c.exe",        L"LH",
                                      L"\x65E5\x672C.hex", L"",
                                      L"caf\x00E9 \x20AC", L"\xFF8C\xFF67\xFF72\xFF99"};
  EXPECT_EQ(runWithWideArguments(6, arguments, recordArguments), 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"kvr7c.exe", "LH", "\xE6\x97\xA5\xE6\x9C\xAC.hex", "",
                                            "caf\xC3\xA9 \xE2\x82\xAC",
                                            "\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2\xEF\xBE\x99"}));
  EXPECT_TRUE(endsInNull);
  EXPECT_TRUE(argumentsAreUtf8(OutputCodepage::Cp932)) << "the wide command line is UTF-8 here";
}

}  // namespace
}  // namespace kvr7
