// Output on Windows: bytes to files and pipes with WriteFile, characters to the console with
// WriteConsoleW.
//
// The console is given UTF-16 text, so that the CP932 the programs write shows as the Japanese it
// is whatever code page the console has been set to.  Its cursor and colour sequences (the prompt
// editor's motions, the highlighted texts) are followed by the console itself once virtual
// terminal processing is on, which also makes a line that fills the last column wait for the next
// character before it wraps, as a POSIX terminal does.  That mode stays on when the program ends:
// the shells set the modes they want, and nothing the console shows depends on it being off.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/base/windows/wide_text.h"
#include "platform/terminal/console.h"

namespace kvr7 {
namespace {

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// WriteConsoleW takes a bounded amount at once on older systems.
constexpr std::size_t kConsolePieceChars = 8192;

}  // namespace

void writeAll(int fd, std::string_view bytes) {
  const HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), piece, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

bool startCharacterTerminal(int fd) {
  const HANDLE handle = handleOf(fd);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) {
    return false;
  }
  // An input handle has a mode too but is no screen to write on.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(handle, &info)) return false;
  const DWORD wanted = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  if (wanted != mode) SetConsoleMode(handle, wanted);
  return true;
}

void writeCharacters(int fd, std::string_view utf8) {
  const HANDLE handle = handleOf(fd);
  const std::wstring wide = wideFromUtf8(utf8);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    std::size_t piece = std::min(rest.size(), kConsolePieceChars);
    // A surrogate pair stays together.
    if (piece < rest.size() && rest[piece - 1] >= 0xD800 && rest[piece - 1] <= 0xDBFF) --piece;
    DWORD written = 0;
    if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(piece), &written, nullptr) ||
        written == 0) {
      return;
    }
    rest.remove_prefix(std::min<std::size_t>(written, rest.size()));
  }
}

}  // namespace kvr7
