// The command interpreter and the printer on Windows: COMSPEC started on the program's console
// and waited for, the command line passed as it was typed, and the printer's file and piped
// command that never keep the program waiting.
//
// This test program is its own helper: started with KVR7_TEST_HELPER in its environment it does
// what that says instead of running the tests (record its command line, copy its input to a
// file, take a few bytes, or take none), as a shell or a printer command would.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/base/windows/wide_text.h"
#include "platform/clock/clock.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/printer.h"
#include "tests/platform/printer_feeding.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_directory.h"

namespace kvr7 {
namespace {

namespace fs = std::filesystem;
using support::readFile;

std::string helperSetting(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD n = GetEnvironmentVariableW(name, value, 1024);
  return n == 0 || n >= 1024 ? "" : utf8FromWide(std::wstring_view(value, n));
}

void appendTo(const std::string& file, const std::string& bytes) {
  std::ofstream(fs::path(std::u8string(file.begin(), file.end())), std::ios::binary | std::ios::app)
      << bytes;
}

// The helper's work, done before the tests would start: "record:FILE" writes the command line
// and the value of KVR7_TEST_VALUE to FILE and exits with 7; "copy:FILE" appends its standard
// input to FILE; "take:N" reads N bytes and exits; "stall" reads nothing for 30 s.
int runAsHelper(const std::string& what) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (what.rfind("record:", 0) == 0) {
    appendTo(what.substr(7),
             utf8FromWide(GetCommandLineW()) + "\n" + helperSetting(L"KVR7_TEST_VALUE") + "\n");
    return 7;
  }
  if (what.rfind("copy:", 0) == 0) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      appendTo(what.substr(5), std::string(buffer, n));
    }
    return 0;
  }
  if (what.rfind("take:", 0) == 0) {
    char byte = 0;
    DWORD n = 0;
    for (int left = std::atoi(what.c_str() + 5); left > 0; --left) {
      if (!ReadFile(input, &byte, 1, &n, nullptr) || n == 0) break;
    }
    return 0;
  }
  Sleep(30000);
  return 0;
}

[[maybe_unused]] const bool kHelperRan = [] {
  const std::string what = helperSetting(L"KVR7_TEST_HELPER");
  if (!what.empty()) std::exit(runAsHelper(what));
  return false;
}();

std::string thisProgram() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return utf8FromWide(std::wstring_view(path, n));
}

std::string systemDirectory() {
  wchar_t path[MAX_PATH];
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  return utf8FromWide(std::wstring_view(path, n));
}

// The program's environment with the entries of a test added (or replaced).
FakeEnvironment environmentWith(const std::vector<std::pair<std::string, std::string>>& set) {
  FakeEnvironment env(ProcessEnvironment().entries());
  for (const auto& [name, value] : set) env.set(name, value);
  return env;
}

class ServicesWindows : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch_.path.empty()); }
  std::string file(const std::string& name) const {
    const std::u8string text = (scratch_.path / name).make_preferred().u8string();
    return std::string(text.begin(), text.end());
  }
  support::TempDirectory scratch_{"kvr7_svcwin"};
};

TEST_F(ServicesWindows, TheShellIsComspecElseCmdOfTheSystem) {
  FakeEnvironment none({"SHELL=/bin/bash"});
  EXPECT_EQ(CommandInterpreter(none).shellPath(), systemDirectory() + "\\cmd.exe");
  FakeEnvironment set({"COMSPEC=D:\\TOOLS\\CMD.EXE", "SHELL=/bin/bash"});
  EXPECT_EQ(CommandInterpreter(set).shellPath(), "D:\\TOOLS\\CMD.EXE");
}

// The exit code of the command comes back; a shell that cannot be started gives -1.
TEST_F(ServicesWindows, ACommandRunsInCmdAndItsExitCodeComesBack) {
  const FakeEnvironment env = environmentWith({{"COMSPEC", systemDirectory() + "\\cmd.exe"}});
  CommandInterpreter shell(env);
  EXPECT_EQ(shell.run("exit 3"), 3);
  EXPECT_EQ(shell.run("cmd /C exit 3"), 3);
  const std::string out = file("out file.txt");
  EXPECT_EQ(shell.run("echo \"a b\">\"" + out + "\""), 0);
  EXPECT_EQ(readFile(fs::path(std::u8string(out.begin(), out.end()))), "\"a b\"\r\n");

  FakeEnvironment broken({"COMSPEC=" + file("no-such-shell.exe")});
  EXPECT_EQ(CommandInterpreter(broken).run("exit 0"), -1);
  EXPECT_EQ(CommandInterpreter(broken).runInteractiveShell(), -1);
}

// The shell gets `"COMSPEC" /C "LINE"` with the line as typed (its quotes too, its Japanese
// in UTF-16), and the program's environment strings; the interactive shell gets no /C.
TEST_F(ServicesWindows, TheCommandLineIsPassedAsItWasTyped) {
  const std::string record = file("record.txt");
  const std::string helper = thisProgram();
  const FakeEnvironment env = environmentWith({{"COMSPEC", helper},
                                               {"KVR7_TEST_HELPER", "record:" + record},
                                               {"KVR7_TEST_VALUE", "\xE6\x97\xA5\xE6\x9C\xAC"}});
  CommandInterpreter shell(env);
  const std::string typed = "\"C:\\Program Files\\x.exe\" \"a b\" & " + sjis("echo 日本") + " %X%";
  EXPECT_EQ(shell.run("  " + typed + " \r\n"), 7);
  EXPECT_EQ(shell.runInteractiveShell(), 7);
  const std::string said = readFile(fs::path(std::u8string(record.begin(), record.end())));
  const std::string line = "\"" + helper + "\" /C \"" + utf8FromSjis(typed) + "\"";
  EXPECT_EQ(said, line + "\n日本\n\"" + helper + "\"\n日本\n");
}

TEST_F(ServicesWindows, PrinterAppendsToAFileInBinary) {
  const std::string path = file("printed.out");
  support::writeFile(scratch_.path / "printed.out", "before\n");
  FakeEnvironment env({"KVR7_LPT1=" + path});
  {
    Printer printer(env);
    EXPECT_EQ(printer.initialize(), printer_status::kReady);
    for (const char c : std::string("\x90\xB3\x8F\xED\n\x1A page\r\n")) {
      EXPECT_EQ(printer.putChar(c), printer_status::kReady);
    }
    EXPECT_EQ(printer.problem(), "");
  }
  EXPECT_EQ(readFile(scratch_.path / "printed.out"), "before\n\x90\xB3\x8F\xED\n\x1A page\r\n");

  // A device is no file: the printer is off line and says why.
  for (const char* device : {"LPT1", "NUL", "PRN.TXT"}) {
    FakeEnvironment devices({std::string("KVR7_LPT1=") + device});
    Printer printer(devices);
    EXPECT_EQ(printer.initialize() & printer_status::kSelected, 0) << device;
    EXPECT_NE(printer.problem().find(device), std::string::npos) << printer.problem();
  }
}

// Each job is a command of its own that reads the bytes on its standard input, in turn.
TEST_F(ServicesWindows, PrinterPipesEachJobToACommand) {
  const std::string out = file("jobs");
  const FakeEnvironment env = environmentWith({{"KVR7_TEST_HELPER", "copy:" + out}});
  const std::string command = "|\"" + thisProgram() + "\" & echo #>>\"" + out + "\"";
  FakeEnvironment withCommand(env.entries());
  withCommand.set("KVR7_LPT1", command);
  RealClock clock;
  {
    Printer printer(withCommand, &clock);
    for (const std::string job : {"one\n\x1A", "two\r\n"}) {
      ASSERT_EQ(printer.initialize(), printer_status::kReady) << printer.problem();
      for (const char c : job) EXPECT_EQ(printer.putChar(c), printer_status::kReady);
    }
  }
  EXPECT_EQ(readFile(scratch_.path / "jobs"), "one\n\x1A#\r\ntwo\r\n#\r\n");
}

// A command that takes no data fills its pipe and the printer is busy, never a call that waits;
// the job given up on ends the command at once.  A command that quits after a few bytes makes
// the rest meet an I/O error, and the next job starts afresh.
TEST_F(ServicesWindows, PrinterThatTakesNoDataIsBusyAndNeverBlocks) {
  RealClock clock;
  const auto start = std::chrono::steady_clock::now();
  const std::string program = "|\"" + thisProgram() + "\"";
  {
    FakeEnvironment stalls =
        environmentWith({{"KVR7_TEST_HELPER", "stall"}, {"KVR7_LPT1", program}});
    Printer printer(stalls, &clock);
    std::size_t taken = 0;
    const std::uint8_t status = feedWhileReady(printer, 1'000'000, &taken);
    EXPECT_EQ(status, printer_status::kSelected) << "busy, not failed: " << printer.problem();
    EXPECT_LT(taken, 1'000'000u);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  FakeEnvironment quits =
      environmentWith({{"KVR7_TEST_HELPER", "take:10"}, {"KVR7_LPT1", program}});
  Printer printer(quits, &clock);
  EXPECT_NE(feedUntilIoError(printer, clock, 20000) & printer_status::kIoError, 0);
  EXPECT_NE(printer.problem().find(program), std::string::npos) << printer.problem();
  EXPECT_EQ(printer.initialize(), printer_status::kReady);
}

}  // namespace
}  // namespace kvr7
