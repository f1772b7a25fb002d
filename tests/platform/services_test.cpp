// The command interpreter, the printer services, the speaker and the Windows check.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock/clock.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/printer.h"
#include "platform/dos/windows_check.h"
#include "platform/pc/speaker.h"
#include "platform/terminal/console.h"
#include "tests/platform/printer_feeding.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_directory.h"

namespace kvr7 {
namespace {

namespace fs = std::filesystem;

using support::readFile;

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  support::TempDirectory scratch_{"kvr7_services"};
  std::string dir_ = scratch_.path.string();
};

TEST(CommandInterpreter, ShellIsComspecThenShellThenBinSh) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX shells (Windows: dos_services_windows_test.cpp)";
#else
  struct Case {
    std::vector<std::string> env;
    const char* shell;
  };
  const Case cases[] = {
      {{"COMSPEC=/bin/dash", "SHELL=/bin/bash"}, "/bin/dash"},
      {{"COMSPEC=", "SHELL=/bin/bash"}, "/bin/bash"},
      {{}, "/bin/sh"},
  };
  for (const Case& c : cases) {
    FakeEnvironment env(c.env);
    EXPECT_EQ(CommandInterpreter(env).shellPath(), c.shell);
  }
#endif
}

TEST_F(ServicesTest, CommandInterpreterRunsBuiltinsFirstThenTheShell) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX shells (Windows: dos_services_windows_test.cpp)";
#else
  FakeEnvironment env({"SHELL=/bin/sh", "KVR7_TEST_OUT=" + dir_ + "/out"});
  CommandInterpreter shell(env);
  std::vector<std::string> calls;
  shell.registerBuiltin("we", [&](std::string_view args) {
    calls.push_back("we[" + std::string(args) + "]");
    return 0;
  });
  shell.registerBuiltin("we -d", [&](std::string_view args) {
    calls.push_back("remove[" + std::string(args) + "]");
    return 7;
  });
  EXPECT_EQ(shell.run("we"), 0);
  EXPECT_EQ(shell.run("WE -D"), 7);
  EXPECT_EQ(shell.run("  we   x "), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"we[]", "remove[]", "we[x]"}));

  // Anything else goes to the host shell, with the program's environment.
  EXPECT_EQ(shell.run("wex 2>/dev/null; echo done > \"$KVR7_TEST_OUT\"; exit 3"), 3);
  EXPECT_EQ(readFile(dir_ + "/out"), "done\n");
  EXPECT_EQ(calls.size(), 3u);

  FakeEnvironment broken({"COMSPEC=" + dir_ + "/no-such-shell"});
  EXPECT_EQ(CommandInterpreter(broken).run("true"), -1);
  EXPECT_EQ(CommandInterpreter(broken).runInteractiveShell(), -1);
#endif
}

TEST_F(ServicesTest, PrinterAppendsToAFile) {
  const std::string path = dir_ + "/printed.txt";  // not "lpt1.txt": Windows has LPT1 there
  support::writeFile(path, "before\n");
  FakeEnvironment env({"KVR7_LPT1=" + path});
  {
    Printer printer(env);
    EXPECT_EQ(printer.initialize(), printer_status::kReady);
    for (const char c : std::string("\x90\xB3\x8F\xED page\r\n")) {
      EXPECT_EQ(printer.putChar(c), printer_status::kReady);
    }
    EXPECT_EQ(printer.interrupt17(2, 0), printer_status::kReady);
    EXPECT_EQ(printer.interrupt17(0, 'x'), printer_status::kReady);
    EXPECT_EQ(printer.problem(), "");
  }
  EXPECT_EQ(readFile(path), "before\n\x90\xB3\x8F\xED page\r\nx");
}

TEST_F(ServicesTest, PrinterIsOffLineWithoutATargetOrWhenItFails) {
  struct Case {
    std::string target;
    const char* problemMentions;
  };
  const Case cases[] = {
      {"", "KVR7_LPT1"},
      {dir_ + "/missing/dir/lpt.txt", "missing/dir/lpt.txt"},
  };
  for (const Case& c : cases) {
    FakeEnvironment env({"KVR7_LPT1=" + c.target});
    Printer printer(env);
    const std::uint8_t status = printer.initialize();
    EXPECT_EQ(status & printer_status::kSelected, 0) << c.target;
    EXPECT_NE(status & printer_status::kIoError, 0) << c.target;
    EXPECT_EQ(printer.putChar('x') & printer_status::kSelected, 0);
    EXPECT_NE(printer.problem().find(c.problemMentions), std::string::npos) << printer.problem();
  }
}

TEST_F(ServicesTest, PrinterPipesEachJobToACommand) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX shell commands (Windows: dos_services_windows_test.cpp)";
#else
  const std::string out = dir_ + "/jobs";
  FakeEnvironment env({"KVR7_LPT1=|cat >> " + out + "; echo '#' >> " + out});
  RealClock clock;
  {
    Printer printer(env, &clock);
    for (const std::string job : {"one\n", "two\n"}) {
      ASSERT_EQ(printer.initialize(), printer_status::kReady);
      for (const char c : job) EXPECT_EQ(printer.putChar(c), printer_status::kReady);
    }
  }
  EXPECT_EQ(readFile(out), "one\n#\ntwo\n#\n");
#endif
}

// A target that takes no data is a busy printer, never a call that blocks: a command that does
// not read, a FIFO nobody has opened and one nobody reads.  A command that ends reports an I/O
// error; a job given up on ends its command at once.
TEST_F(ServicesTest, PrinterThatTakesNoDataIsBusyAndNeverBlocks) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RealClock clock;
  const auto start = std::chrono::steady_clock::now();
  struct Case {
    std::string target;
    bool opensReader;
  };
  for (const Case& c : {Case{"|sleep 30", false}, Case{fifo, false}, Case{fifo, true}}) {
    FakeEnvironment env({"KVR7_LPT1=" + c.target});
    const int reader = c.opensReader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    Printer printer(env, &clock);
    std::size_t taken = 0;
    const std::uint8_t status = feedWhileReady(printer, 1'000'000, &taken);
    EXPECT_EQ(status, printer_status::kSelected) << c.target << ": busy, not failed";
    EXPECT_LT(taken, 1'000'000u) << c.target;
    EXPECT_EQ(printer.status(), printer_status::kSelected) << c.target;
    if (reader >= 0) ::close(reader);
  }
  // The sleeping command was ended with its job: nothing waited for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  // A command that quits after a few bytes: the rest meets an I/O error. The next job starts a
  // new command, which waits for its bytes, so the printer is ready again.
  FakeEnvironment quits({"KVR7_LPT1=|head -c 10 >/dev/null"});
  Printer printer(quits, &clock);
  EXPECT_NE(feedUntilIoError(printer, clock, 5000) & printer_status::kIoError, 0);
  EXPECT_EQ(printer.initialize(), printer_status::kReady);  // a new job starts afresh
}

TEST(Speaker, BeepRingsTheBellOnTheConsole) {
  CapturedOutputStream con;
  Speaker speaker(con);
  speaker.beep();
  speaker.beep();
  EXPECT_EQ(con.text(), "\a\a");
}

TEST(WindowsCheck, AnswersNotInWindowsUnlessFaked) {
  EXPECT_EQ(WindowsCheck().multiplex1600(), WindowsCheck::kNotInWindows);
  EXPECT_EQ(WindowsCheck(4).multiplex1600(), 4);
  struct Case {
    const char* value;
    std::uint8_t al;
  };
  // Decimal and 0x notation both count. 999 does not fit in a byte and gives 0, not its low eight
  // bits, 231.
  const Case cases[] = {{"3", 3}, {"0x80", 0x80}, {"junk", 0}, {"999", 0}};
  for (const Case& c : cases) {
    FakeEnvironment env({std::string("KVR7_FAKE_WINDOWS=") + c.value});
    EXPECT_EQ(WindowsCheck::fromEnvironment(env).multiplex1600(), c.al) << c.value;
  }
  EXPECT_EQ(WindowsCheck::fromEnvironment(FakeEnvironment()).multiplex1600(), 0);
}

}  // namespace
}  // namespace kvr7
