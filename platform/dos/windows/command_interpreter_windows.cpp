// The host's shell on Windows: COMSPEC (cmd.exe) started with CreateProcessW on the program's
// console and waited for.
//
// The wait is WaitForSingleObject on the process, not the clock's waiter: the program has nothing
// else to do meanwhile (the serial line stays open and unserviced, as while the POSIX side waits
// in waitpid), and the shell owns the console until it ends.  Ctrl-C and Ctrl-Break typed
// meanwhile go to the shell and its programs; this program lets them pass, as a POSIX caller of
// system() ignores SIGINT while it waits.
#include <windows.h>

#include <climits>

#include "platform/base/text.h"
#include "platform/base/windows/wide_text.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/windows/process_windows.h"

namespace kvr7 {
namespace {

// Called before the program's own console handler (handlers are called newest first): the keys
// that interrupt are the shell's while it runs.
BOOL WINAPI leaveInterruptsToTheShell(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// Starts the command line and waits for it: its exit code (one above INT_MAX, as the status of a
// crash such as 0xC0000005, comes back as INT_MAX), or -1 when it could not be started.
int startAndWait(const std::string& program, const std::wstring& commandLine,
                 const Environment& env) {
  SetConsoleCtrlHandler(leaveInterruptsToTheShell, TRUE);
  PROCESS_INFORMATION started{};
  int result = -1;
  if (startProcess(program, commandLine, env, ownStandardHandles(), 0, &started) == 0) {
    CloseHandle(started.hThread);
    DWORD code = 0;
    if (WaitForSingleObject(started.hProcess, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(started.hProcess, &code)) {
      result = code > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<int>(code);
    }
    CloseHandle(started.hProcess);
  }
  SetConsoleCtrlHandler(leaveInterruptsToTheShell, FALSE);
  return result;
}

std::wstring quoted(const std::string& program) {
  return L"\"" + wideFromUtf8(program) + L"\"";
}

}  // namespace

// SHELL is not asked on Windows: where it is set, it names a POSIX shell of a tool set, which
// takes no /C.
std::string CommandInterpreter::shellPath() const {
  const std::optional<std::string> comspec = env_.get("COMSPEC");
  return comspec && !comspec->empty() ? *comspec : systemShell();
}

int CommandInterpreter::runInHostShell(std::string_view commandLine) {
  // The shell gets the line in UTF-16, converted from the program's code page.
  const std::string shell = shellPath();
  return startAndWait(shell, shellCommandLine(shell, utf8FromSjis(commandLine)), env_);
}

int CommandInterpreter::runInteractiveShell() {
  const std::string shell = shellPath();
  return startAndWait(shell, quoted(shell), env_);
}

}  // namespace kvr7
