// Standard input, output and error on Windows.  The descriptors are the C runtime's (0, 1 and 2,
// as on POSIX systems); the system's handle behind each comes from _get_osfhandle.
//
// Every standard stream is switched to binary: the runtime's text mode stops a read at the first
// 0x1A and puts a CR before every LF written, where the programs' bytes must pass unchanged (the
// DOS layer keeps a text mode of its own).
//
// A terminal is a console: GetConsoleMode succeeds on its handle.  A pipe, a file or the NUL
// device is none (the runtime's _isatty counts NUL as a terminal).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "platform/base/windows/wide_text.h"
#include "platform/terminal/standard_descriptors.h"

namespace kvr7 {
namespace {

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool isOpenHandle(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// NUL on descriptor fd (reading for 0, writing for 1 and 2), inherited by the programs started
// from here as a standard stream opened on POSIX systems is.
bool openNulOn(int fd) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nul =
      CreateFileW(L"NUL", fd == kStandardInput ? GENERIC_READ : GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) return false;
  const int opened =
      _open_osfhandle(reinterpret_cast<std::intptr_t>(nul), fd == kStandardInput ? _O_RDONLY : 0);
  if (opened < 0) {
    CloseHandle(nul);
    return false;
  }
  if (opened != fd) {
    const bool moved = _dup2(opened, fd) == 0;
    _close(opened);
    if (!moved) return false;
  }
  // Programs started with the standard handles get the same stream.
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  SetStdHandle(which[fd], handleOf(fd));
  return true;
}

}  // namespace

bool ensureStandardDescriptors() {
  bool allOpen = true;
  for (int fd = kStandardInput; fd <= kStandardError; ++fd) {
    if (!isOpenHandle(handleOf(fd)) && !openNulOn(fd)) {
      allOpen = false;
      continue;
    }
    _setmode(fd, _O_BINARY);
  }
  return allOpen;
}

bool isTerminal(int fd) {
  DWORD mode = 0;
  const HANDLE handle = handleOf(fd);
  return isOpenHandle(handle) && GetConsoleMode(handle, &mode) != 0;
}

// Read access too: the console's mode and size are asked of this handle.  Not inherited.
int openTerminalForWriting() {
  const HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) {
    errno = errnoFromWindowsError(GetLastError());
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(console), 0);
  if (fd < 0) {
    CloseHandle(console);
    errno = EMFILE;
    return -1;
  }
  _setmode(fd, _O_BINARY);
  return fd;
}

void closeDescriptor(int fd) {
  _close(fd);
}

// The width of the console's buffer, where its lines wrap (a window narrower than the buffer
// scrolls sideways).  Standard input's console answers for its screen, as a POSIX terminal does.
std::size_t terminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const HANDLE handle = handleOf(fd);
  if (!isOpenHandle(handle)) return 80;
  bool known = GetConsoleScreenBufferInfo(handle, &info) != 0;
  DWORD mode = 0;
  if (!known && GetConsoleMode(handle, &mode)) {
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen != INVALID_HANDLE_VALUE) {
      known = GetConsoleScreenBufferInfo(screen, &info) != 0;
      CloseHandle(screen);
    }
  }
  if (!known || info.dwSize.X <= 0) return 80;
  return static_cast<std::size_t>(info.dwSize.X);
}

}  // namespace kvr7
