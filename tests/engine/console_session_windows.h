// A console for the tests of console code: a test program that ctest starts under wine has pipes
// for its standard streams and no console, and wine cannot make one (AllocConsole) without a
// display.  Such a test runs itself again, alone, in a pseudo console (CreatePseudoConsole: a
// console without a window, which wine has too), and passes when that run passes; its output is
// shown when it fails.  A test program started in a console (wineconsole, wine in a terminal, a
// Windows console) runs the test where it is.
//
//   TEST(Suite, Name) {
//     KVR7_RUN_IN_CONSOLE();
//     ... the test, with CONIN$ and CONOUT$ a console's ...
//   }
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/base/windows/wide_text.h"

namespace kvr7::test {

// Marks the run inside the pseudo console (its value is the test's name).
inline constexpr wchar_t kConsoleRunVariable[] = L"KVR7_TEST_CONSOLE_RUN";

// True when this process has a console whose buffer can be read.
inline bool hasConsole() {
  const HANDLE out =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const bool readable = GetConsoleScreenBufferInfo(out, &info) != 0;
  CloseHandle(out);
  return readable;
}

struct ConsoleRun {
  bool started = false;
  DWORD status = 1;
  std::string output;  // the run's standard output and error
};

// Reads a pipe until it is closed, throwing what comes away.
inline std::thread drainPipe(HANDLE pipe) {
  return std::thread([pipe] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
  });
}

inline std::string readOutput(const wchar_t* name) {
  std::string text;
  const HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// Runs the current test of this program again in a pseudo console of 80x25, and waits for it (a
// minute at most).
inline ConsoleRun runCurrentTestInConsole() {
  ConsoleRun run;
  using CreatePseudoConsoleFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
  using ClosePseudoConsoleFn = void(WINAPI*)(void*);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto createPseudoConsole = reinterpret_cast<CreatePseudoConsoleFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "CreatePseudoConsole")));
  const auto closePseudoConsole = reinterpret_cast<ClosePseudoConsoleFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "ClosePseudoConsole")));
  if (createPseudoConsole == nullptr || closePseudoConsole == nullptr) {
    run.output = "the system has no pseudo consoles";
    return run;
  }
  HANDLE consoleIn = nullptr, feedIn = nullptr, consoleOut = nullptr, screenOut = nullptr;
  CreatePipe(&consoleIn, &feedIn, nullptr, 0);
  CreatePipe(&screenOut, &consoleOut, nullptr, 0);
  void* console = nullptr;
  if (createPseudoConsole(COORD{80, 25}, consoleIn, consoleOut, 0, &console) != S_OK) {
    run.output = "CreatePseudoConsole failed";
    return run;
  }
  // What the console sends to its terminal is read and dropped, so that it never blocks.
  std::thread screen = drainPipe(screenOut);

  // The run's output goes to a file, not a pipe: a program the run starts (wine starts its
  // desktop program for the first window function called) may keep a pipe open after the run.
  wchar_t folder[MAX_PATH] = {}, outputName[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"kvr", 0, outputName);
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE outputWrite =
      CreateFileW(outputName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attributeSpace(size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeSpace.data());
  InitializeProcThreadAttributeList(attributes, 1, 0, &size);
  constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;  // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
  UpdateProcThreadAttribute(attributes, 0, kPseudoConsoleAttribute, console, sizeof console,
                            nullptr, nullptr);

  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + wideFromUtf8(name);
  SetEnvironmentVariableW(kConsoleRunVariable, wideFromUtf8(name).c_str());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullptr;
  startup.StartupInfo.hStdOutput = outputWrite;
  startup.StartupInfo.hStdError = outputWrite;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  run.started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                     nullptr, nullptr, &startup.StartupInfo, &process) != 0;
  SetEnvironmentVariableW(kConsoleRunVariable, nullptr);
  CloseHandle(outputWrite);
  if (run.started) {
    if (WaitForSingleObject(process.hProcess, 60'000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 99);
      run.output += "\n(ended after a minute)";
      WaitForSingleObject(process.hProcess, 5'000);
    }
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    run.output = "cannot start the test in the console: " + windowsErrorText(GetLastError());
  }
  DeleteProcThreadAttributeList(attributes);
  run.output += readOutput(outputName);
  DeleteFileW(outputName);
  closePseudoConsole(console);
  CloseHandle(consoleOut);
  screen.join();
  CloseHandle(screenOut);
  CloseHandle(consoleIn);
  CloseHandle(feedIn);
  return run;
}

}  // namespace kvr7::test

// At the start of a test that needs a console: without one, the test runs in a pseudo console
// and passes or fails as it does there.
#define KVR7_RUN_IN_CONSOLE()                                                               \
  do {                                                                                      \
    if (!::kvr7::test::hasConsole()) {                                                      \
      ASSERT_EQ(GetEnvironmentVariableW(::kvr7::test::kConsoleRunVariable, nullptr, 0), 0u) \
          << "no console in the console run";                                               \
      const ::kvr7::test::ConsoleRun run = ::kvr7::test::runCurrentTestInConsole();         \
      ASSERT_TRUE(run.started) << run.output;                                               \
      EXPECT_EQ(run.status, 0u) << run.output;                                              \
      return;                                                                               \
    }                                                                                       \
  } while (false)
