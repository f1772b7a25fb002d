// The console as the PC keyboard on Windows.
//
// The keyboard reads the console's input events (ReadConsoleInputW) from its own handle on
// "CONIN$", so standard input may be a pipe or a file meanwhile.  Keys come out decoded by
// keyCodesOf (console_keys.h), the same codes the terminal decoder makes on POSIX systems; the
// events that are no keys (focus, mouse, size) and key releases are taken and dropped, so that the
// input handle, which is signalled while any event waits, does not wake the waiter for ever.
//
// As on a terminal, the console is taken by the first look at the keys and given back as found by
// suspend() (a shell that runs reads the console itself) and by the keyboard's end.  Taking it
// changes one thing only: input as virtual terminal sequences is switched off where a shell left
// it on, so that keys come as key events.  Ctrl-C and Ctrl-Break stay with the console's control
// handler while its processed input is on, as the terminal's interrupt key stays a signal: they
// come as the break request, not as keys.
//
// The console has no stop and no lone ESC to wait for: no stop is ever followed, and every key is
// there as soon as its event is read.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/windows/wide_text.h"
#include "platform/clock/windows/handle_wait_handle.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/windows/console_keys.h"

namespace kvr7 {
namespace {

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The mode the console is held in: as found, without input as sequences.
DWORD heldMode(DWORD found) {
  return found & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_INPUT);
}

}  // namespace

std::unique_ptr<TerminalKeyboard> TerminalKeyboard::open() {
  return openPath("CONIN$", nullptr);
}

std::unique_ptr<TerminalKeyboard> TerminalKeyboard::open(Clock& clock) {
  return openPath("CONIN$", &clock);
}

std::unique_ptr<TerminalKeyboard> TerminalKeyboard::openPath(const std::string& path, Clock* clock,
                                                             std::uint32_t escDelayMs) {
  // Write access too: the console's input mode is set through this handle.  Not inherited.
  const HANDLE console =
      CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return nullptr;
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) {
    CloseHandle(console);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(console), _O_RDONLY);
  if (fd < 0) {
    CloseHandle(console);
    return nullptr;
  }
  return std::unique_ptr<TerminalKeyboard>(new TerminalKeyboard(fd, clock, escDelayMs));
}

TerminalKeyboard::TerminalKeyboard(int fd, Clock* clock, std::uint32_t escDelayMs)
    : fd_(fd),
      saved_(sizeof(DWORD)),
      decoder_(KeyDecoderOptions{escDelayMs, false, false}),
      clock_(clock) {}

TerminalKeyboard::~TerminalKeyboard() {
  leaveRaw();
  _close(fd_);
}

// The console input handle: signalled while an event waits in it.
WaitHandle TerminalKeyboard::waitHandle() const {
  if (!raw_ || suspended_ || hungUp_) return {};
  return handleWaitHandle(handleOf(fd_));
}

bool TerminalKeyboard::typesCp932() const {
  return true;
}

bool TerminalKeyboard::needsLook() const {
  return false;
}

void TerminalKeyboard::suspend() {
  leaveRaw();
  suspended_ = true;
}

void TerminalKeyboard::fill() {
  if (suspended_ || hungUp_) return;
  enterRaw();
  readAvailable();
}

// Takes every event waiting in the console without waiting for one; true when keys came.
bool TerminalKeyboard::readAvailable() {
  const HANDLE console = handleOf(fd_);
  bool any = false;
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(console, &waiting)) {
      hungUp_ = true;  // the console is gone: nothing more to read or watch
      break;
    }
    if (waiting == 0) break;
    INPUT_RECORD records[64];
    DWORD read = 0;
    if (!ReadConsoleInputW(console, records, static_cast<DWORD>(std::size(records)), &read)) {
      hungUp_ = true;
      break;
    }
    if (read == 0) break;
    for (DWORD i = 0; i < read; ++i) {
      for (const int code : keyCodesOf(records[i])) {
        decoder_.pushKey(code);
        any = true;
      }
    }
  }
  return any;
}

void TerminalKeyboard::enterRaw() {
  if (raw_) return;
  const HANDLE console = handleOf(fd_);
  DWORD found = 0;
  if (!GetConsoleMode(console, &found)) return;
  std::memcpy(saved_.data(), &found, sizeof found);
  if (heldMode(found) != found) SetConsoleMode(console, heldMode(found));
  raw_ = true;
}

void TerminalKeyboard::leaveRaw() {
  if (!raw_) return;
  DWORD found = 0;
  std::memcpy(&found, saved_.data(), sizeof found);
  if (heldMode(found) != found) SetConsoleMode(handleOf(fd_), found);
  raw_ = false;
}

}  // namespace kvr7
