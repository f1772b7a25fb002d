// The built kvr7sim.exe as a program: its TCP serving, ended by Ctrl-C in its console, and the
// pty mode it has not on Windows.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <string>

#include "platform/base/windows/wide_text.h"

namespace {

const std::string kProgram = std::string(KVR7_BINARY_DIR) + "/bin/kvr7sim.exe";

// A kvr7sim.exe started with its standard output and error on pipes, sharing the test's console.
// One that is still running when the test is over is ended.
struct Running {
  PROCESS_INFORMATION process{};
  HANDLE out = nullptr;  // our end of its standard output
  HANDLE err = nullptr;  // our end of its standard error
  Running() = default;
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() {
    if (process.hProcess != nullptr) TerminateProcess(process.hProcess, 99);
    for (HANDLE h : {process.hProcess, process.hThread, out, err}) {
      if (h != nullptr) CloseHandle(h);
    }
  }
};

HANDLE inheritablePipe(HANDLE& ours) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return nullptr;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  ours = read;
  return write;
}

void start(Running& r, const std::string& arguments) {
  const HANDLE out = inheritablePipe(r.out);
  const HANDLE err = inheritablePipe(r.err);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring command = kvr7::wideFromUtf8("\"" + kProgram + "\" " + arguments);
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &r.process)) {
    r.process = {};
  }
  CloseHandle(out);
  CloseHandle(err);
}

// What came on the pipe up to its first line end (or all of it: readAll), until it closed.
std::string readPipe(HANDLE pipe, bool readAll) {
  std::string got;
  char c = 0;
  DWORD n = 0;
  while ((readAll || got.find('\n') == std::string::npos) && ReadFile(pipe, &c, 1, &n, nullptr) &&
         n == 1) {
    got += c;
  }
  return got;
}

// The exit status once the program has ended (-1 when it did not within 20 s).
int exitStatus(Running& r) {
  DWORD status = static_cast<DWORD>(-1);
  if (WaitForSingleObject(r.process.hProcess, 20000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(r.process.hProcess, &status);
  }
  return static_cast<int>(status);
}

// The test's own part of a Ctrl-C in its console: nothing (the programs it started end).
BOOL WINAPI ignoreControl(DWORD) {
  return TRUE;
}

class Kvr7simProgramWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    // A console of our own, which the programs started share: a Ctrl-C in it reaches no program
    // outside the test, and the test itself goes on.
    FreeConsole();
    AllocConsole();
    SetConsoleCtrlHandler(ignoreControl, TRUE);
  }
  void SetUp() override {
    ASSERT_NE(GetFileAttributesW(kvr7::wideFromUtf8(kProgram).c_str()), INVALID_FILE_ATTRIBUTES)
        << kProgram << " is not built";
  }
};

// Serves on the port it names until Ctrl-C: the connection is closed, its end traced, and the
// status is 0, as after SIGINT on Linux.
TEST_F(Kvr7simProgramWindows, ServesOnTcpUntilCtrlC) {
  const std::string trace = "kvr7sim-exe-trace-" + std::to_string(GetCurrentProcessId()) + ".txt";
  Running sim;
  start(sim, "--tcp 127.0.0.1:0 --sim rom=9.87 --trace " + trace);
  ASSERT_NE(sim.process.hProcess, nullptr);
  const std::string first = readPipe(sim.out, false);
  ASSERT_EQ(first.rfind("TCP 127.0.0.1:", 0), 0u) << first;
  EXPECT_EQ(first.find('\r'), std::string::npos) << "standard output is binary";
  const int port = std::stoi(first.substr(first.rfind(':') + 1));
  const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const DWORD timeoutMs = 5000;
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
             sizeof timeoutMs);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(send(client, "VR\r\n", 4, 0), 4);
  std::string answer;
  char c = 0;
  while (answer.find('\n') == std::string::npos && recv(client, &c, 1, 0) == 1) answer += c;
  EXPECT_EQ(answer, "00:9.87\r\n");
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
  EXPECT_EQ(exitStatus(sim), 0);
  const int n = recv(client, &c, 1, 0);
  EXPECT_TRUE(n == 0 || (n == SOCKET_ERROR && WSAGetLastError() != WSAETIMEDOUT));
  closesocket(client);
  // Ended by its own serving, not by the system (which would leave the trace without its end).
  std::string traced;
  if (std::FILE* f = std::fopen(trace.c_str(), "rb")) {
    for (int ch; (ch = std::fgetc(f)) != EOF;) traced += static_cast<char>(ch);
    std::fclose(f);
  }
  std::remove(trace.c_str());
  EXPECT_NE(traced.find(" PC< 30 30 3A 39 2E 38 37 0D 0A "), std::string::npos) << traced;
  EXPECT_NE(traced.find(" connection closed"), std::string::npos) << traced;
}

// The pty mode is Linux's: asked for, it is refused by name with the usage and status 2, and the
// help does not offer it.
TEST_F(Kvr7simProgramWindows, ThePtyModeIsRefusedAndNotOffered) {
  Running refused;
  start(refused, "--pty");
  ASSERT_NE(refused.process.hProcess, nullptr);
  const std::string said = readPipe(refused.err, true);
  EXPECT_EQ(said.rfind("kvr7sim: --pty is not available on Windows; use --tcp HOST:PORT\n"
                       "usage: kvr7sim --tcp HOST:PORT ",
                       0),
            0u)
      << said;
  EXPECT_EQ(exitStatus(refused), 2);
  Running help;
  start(help, "--help");
  ASSERT_NE(help.process.hProcess, nullptr);
  const std::string usage = readPipe(help.out, true);
  EXPECT_NE(usage.find("--tcp HOST:PORT"), std::string::npos) << usage;
  EXPECT_EQ(usage.find("--pty"), std::string::npos) << usage;
  EXPECT_EQ(usage.find("--link"), std::string::npos) << usage;
  EXPECT_EQ(exitStatus(help), 0);
}

}  // namespace
