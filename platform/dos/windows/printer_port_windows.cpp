// The printer's file and command on Windows.  The file is opened for appending only, and only a
// file on a disk: a device ("LPT1", "PRN", "\\.\COM3") could keep a write waiting for as long as
// the device likes, which the printer services never do.  The command is cmd.exe /C of the
// system directory, in a job object of its own (so that ending it ends every program it
// started) and a process group of its own (Ctrl-C at the console is not its), reading an
// anonymous pipe whose writing end does not wait: a full pipe takes no byte, which is a busy
// printer, as a full socket is on POSIX.
#include <windows.h>

#include <cerrno>

#include "platform/base/windows/wide_text.h"
#include "platform/dos/printer_port.h"
#include "platform/dos/windows/device_names.h"
#include "platform/dos/windows/process_windows.h"

namespace kvr7 {
namespace {

// What the pipe holds before it takes no more; the reader takes it in pieces of its own.
constexpr DWORD kPipeBytes = 4096;

int failure(DWORD code, std::string* why) {
  *why = windowsErrorText(code);
  return errnoFromWindowsError(code);
}

class HandleOutput final : public PrinterOutput {
 public:
  explicit HandleOutput(HANDLE handle) : handle_(handle) {}
  ~HandleOutput() override { CloseHandle(handle_); }
  HandleOutput(const HandleOutput&) = delete;
  HandleOutput& operator=(const HandleOutput&) = delete;

  int send(char byte, std::string* why) override {
    DWORD written = 0;
    if (!WriteFile(handle_, &byte, 1, &written, nullptr)) {
      const DWORD code = GetLastError();
      const int error = failure(code, why);
      // The reader has gone (the pipe is closing, or broken).
      return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE ? EPIPE : error;
    }
    return written == 1 ? 0 : EAGAIN;  // a full pipe that does not wait takes nothing
  }

  // A pipe tells whether it has room only by taking a byte: the next send says.
  int readiness() override { return 0; }

 private:
  HANDLE handle_;
};

class JobCommand final : public PrinterCommand {
 public:
  JobCommand(HANDLE process, HANDLE job) : process_(process), job_(job) {}
  // The job object closes without ending its programs: a command left to finish finishes.
  ~JobCommand() override {
    CloseHandle(process_);
    if (job_ != nullptr) CloseHandle(job_);
  }
  JobCommand(const JobCommand&) = delete;
  JobCommand& operator=(const JobCommand&) = delete;

  bool hasEnded() override { return WaitForSingleObject(process_, 0) != WAIT_TIMEOUT; }

  void end() override {
    if (job_ == nullptr || !TerminateJobObject(job_, 1)) TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
  }

 private:
  HANDLE process_;
  HANDLE job_;
};

}  // namespace

int openPrinterFile(const std::string& path, std::unique_ptr<PrinterOutput>* output,
                    std::string* why) {
  const std::size_t slash = path.find_last_of("\\/:");
  if (isDeviceName(slash == std::string::npos ? path : path.substr(slash + 1))) {
    *why = "a device, not a file";
    return EACCES;
  }
  const HANDLE file =
      CreateFileW(wideFromUtf8(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failure(GetLastError(), why);
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    *why = "not a file on a disk";
    return EACCES;
  }
  *output = std::make_unique<HandleOutput>(file);
  return 0;
}

int startPrinterCommand(const std::string& command, const Environment& env,
                        std::unique_ptr<PrinterOutput>* input,
                        std::unique_ptr<PrinterCommand>* running, std::string* why) {
  HANDLE reading = nullptr, writing = nullptr;
  if (!CreatePipe(&reading, &writing, nullptr, kPipeBytes)) return failure(GetLastError(), why);
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (!SetNamedPipeHandleState(writing, &mode, nullptr, nullptr)) {
    const DWORD code = GetLastError();
    CloseHandle(reading);
    CloseHandle(writing);
    return failure(code, why);
  }
  const std::string shell = systemShell();
  StandardHandles handles = ownStandardHandles();
  handles.input = reading;
  PROCESS_INFORMATION started{};
  const DWORD code = startProcess(shell, shellCommandLine(shell, command), env, handles,
                                  CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, &started);
  CloseHandle(reading);
  if (code != 0) {
    CloseHandle(writing);
    return failure(code, why);
  }
  // In a job before it runs, so that every program it starts is in the job too.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr && !AssignProcessToJobObject(job, started.hProcess)) {
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  *input = std::make_unique<HandleOutput>(writing);
  *running = std::make_unique<JobCommand>(started.hProcess, job);
  return 0;
}

}  // namespace kvr7
