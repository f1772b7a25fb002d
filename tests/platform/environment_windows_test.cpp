// The program's environment on Windows: names in capitals as DOS keeps them, whatever case the
// system spells them in ("Path", "ComSpec").
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/base/environment.h"

namespace kvr7 {
namespace {

TEST(EnvironmentWindows, NamesComeInCapitalsAndValuesAsTheyAre) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"Kvr7_Test_Mixed", L"C:\\Some Dir;d:\\x"));
  const ProcessEnvironment env;
  SetEnvironmentVariableW(L"Kvr7_Test_Mixed", nullptr);
  EXPECT_EQ(env.get("KVR7_TEST_MIXED"), "C:\\Some Dir;d:\\x");
  // The system's own spellings are found by the names the program asks for.
  EXPECT_TRUE(env.get("PATH").has_value());
  EXPECT_TRUE(env.get("COMSPEC").has_value());
  for (const std::string& entry : env.entries()) {
    const std::string name = entry.substr(0, entry.find('='));
    for (const char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << entry;
  }
}

}  // namespace
}  // namespace kvr7
