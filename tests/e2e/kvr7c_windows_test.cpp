// kvr7c.exe through its standard streams on Windows: a Japanese argument reaches it whole, output
// to a file is the program's bytes without a CR added, and a missing standard output harms no
// job.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/windows/wide_text.h"

namespace kvr7 {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kKvr7c = std::string(KVR7_BINARY_DIR) + "/bin/kvr7c.exe";

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string contentsOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The test's environment without its KVR7 entries, and then the given ones.
std::wstring environmentWith(const std::vector<std::string>& added) {
  std::wstring block;
  wchar_t* const strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (_wcsnicmp(entry, L"KVR7", 4) == 0) continue;
    block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(strings);
  for (const std::string& entry : added) block.append(wideFromUtf8(entry)).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

HANDLE inheritedFile(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                     disposition, 0, nullptr);
}

// Runs kvr7c.exe in directory with standard input from NUL and standard output and error in
// files; without standardOutput the program starts with none.
ProgramRun runKvr7c(const fs::path& directory, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment, bool standardOutput = true) {
  std::wstring commandLine = L"\"" + fs::path(kKvr7c).wstring() + L"\"";
  for (const std::string& argument : arguments) {
    commandLine += L" \"" + wideFromUtf8(argument) + L"\"";
  }
  const fs::path outPath = directory / "stdout.txt", errPath = directory / "stderr.txt";
  const HANDLE in = inheritedFile("NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out =
      standardOutput ? inheritedFile(outPath, GENERIC_WRITE, CREATE_ALWAYS) : nullptr;
  const HANDLE err = inheritedFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring environmentBlock = environmentWith(environment);
  PROCESS_INFORMATION process{};
  ProgramRun run;
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environmentBlock.data(),
                     directory.wstring().c_str(), &startup, &process)) {
    if (WaitForSingleObject(process.hProcess, 60'000) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      run.status = static_cast<int>(code);
    } else {
      TerminateProcess(process.hProcess, 99);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  for (const HANDLE h : {in, out, err}) {
    if (h != nullptr) CloseHandle(h);
  }
  run.out = contentsOf(outPath);
  run.err = contentsOf(errPath);
  return run;
}

struct Kvr7cWindows : ::testing::Test {
  fs::path directory;
  void SetUp() override {
    directory = fs::temp_directory_path() /
                ("kvr7c_windows_" + std::to_string(GetCurrentProcessId()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }
};

// The narrow command line would bring the name through the ANSI code page as "??.rsp".
TEST_F(Kvr7cWindows, AJapaneseFileNameInTheArgumentsReachesTheProgramWhole) {
  const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC.rsp";  // 日本.rsp
  std::ofstream(directory / fs::u8path(name), std::ios::binary) << "T0D\r\nQ\r\n";
  const ProgramRun run = runKvr7c(directory, {"@" + name}, {"KVR7_COM1=sim", "KVR7_CODEPAGE=932"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("OK: code = D  32KBYTE EPROM\n"));
  EXPECT_EQ(run.err, "");
}

// The runtime's text mode would put a CR before every LF.
TEST_F(Kvr7cWindows, OutputToAFileIsTheProgramsBytesInEitherCodePage) {
  for (const char* codepage : {"KVR7_CODEPAGE=932", "KVR7_CODEPAGE=utf-8"}) {
    const ProgramRun run = runKvr7c(directory, {"T0D", "B", "Q"}, {"KVR7_COM1=sim", codepage});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Kavrin-7 Controler V1.02", 0), 0u) << codepage;
    EXPECT_THAT(run.out, HasSubstr("*Device select\nOK: code = D  32KBYTE EPROM\n")) << codepage;
    EXPECT_THAT(run.out, HasSubstr("*Blank check\n     \rOK\n\n")) << codepage;
  }
}

// --help goes out through the C runtime's own streams, whose text mode would put a CR before
// every LF.
TEST_F(Kvr7cWindows, TheHelpGoesOutWithTheProgramsLineEnds) {
  const ProgramRun run = runKvr7c(directory, {"--help"}, {});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("\r")));
}

// Started without a standard output, the program runs its job, and a file it opens (here the
// line trace) gets none of the texts meant for standard output.
TEST_F(Kvr7cWindows, WithoutAStandardOutputTheJobRunsAndNoFileGetsItsTexts) {
  const ProgramRun run = runKvr7c(directory, {"T0D", "Q"},
                                  {"KVR7_COM1=sim", "KVR7_CODEPAGE=932", "KVR7_TRACE=trace.txt"},
                                  /*standardOutput=*/false);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string trace = contentsOf(directory / "trace.txt");
  EXPECT_FALSE(trace.empty());
  EXPECT_THAT(trace, Not(HasSubstr("Kavrin-7 Controler")));
  EXPECT_THAT(trace, Not(HasSubstr("OK: code = D")));
}

}  // namespace
}  // namespace kvr7
