// Standard streams and console output on Windows: bytes to pipes and files exactly as written,
// binary standard streams, NUL on a closed one, and the console shown as characters.  The tests
// that need a console use the process's own or make one; where none can be had (wine without a
// display) they are skipped.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/base/text.h"
#include "platform/terminal/console.h"
#include "platform/terminal/standard_descriptors.h"

namespace kvr7 {
namespace {

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// A pipe whose writing end is a descriptor.
struct Pipe {
  HANDLE reading = INVALID_HANDLE_VALUE;
  int writing = -1;
  Pipe() {
    HANDLE writeEnd = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&reading, &writeEnd, nullptr, 1 << 22)) return;
    writing = _open_osfhandle(reinterpret_cast<std::intptr_t>(writeEnd), 0);
  }
  ~Pipe() {
    closeWriting();
    CloseHandle(reading);
  }
  void closeWriting() {
    if (writing >= 0) _close(writing);
    writing = -1;
  }
  std::string readAll() {
    closeWriting();
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(reading, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      out.append(buffer, got);
    }
    return out;
  }
};

// True when the process has a console that shows what is written, after making one if it had
// none.
bool haveConsole() {
  auto works = [] {
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) return false;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const bool shown = GetConsoleScreenBufferInfo(screen, &info) != 0;
    CloseHandle(screen);
    return shown;
  };
  if (works()) return true;
  FreeConsole();
  return AllocConsole() && works();
}

const std::string kJapanese = "\xE6\xAD\xA3\xE5\xB8\xB8\xE7\xB5\x82\xE4\xBA\x86";  // UTF-8

TEST(ConsoleWindows, BytesToAPipeAreExactlyWhatWasWrittenInEitherCodePage) {
  // 0x1A, CR and LF pass unchanged: no text mode of the runtime is in the way.
  const std::string tail = "\x1A\r\n\n";
  for (const OutputCodepage cp : {OutputCodepage::Utf8, OutputCodepage::Cp932}) {
    Pipe pipe;
    ASSERT_GE(pipe.writing, 0);
    {
      FdOutputStream stream(pipe.writing, cp);
      const std::string text = sjis(kJapanese) + tail;
      stream.write(text.substr(0, 3));  // splits the second character
      stream.write(text.substr(3));
    }
    const std::string got = pipe.readAll();
    EXPECT_EQ(got, (cp == OutputCodepage::Utf8 ? kJapanese : sjis(kJapanese)) + tail);
  }
}

TEST(ConsoleWindows, ALargePieceGoesToAFileWhole) {
  wchar_t directory[MAX_PATH];
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, directory), 0u);
  ASSERT_NE(GetTempFileNameW(directory, L"kvr", 0, path), 0u);
  const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), 0);
  const std::string big(1 << 20, '\n');
  FdOutputStream(fd, OutputCodepage::Utf8).write(big);
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  EXPECT_EQ(size.QuadPart, static_cast<LONGLONG>(big.size()));
  _close(fd);
  DeleteFileW(path);
}

TEST(ConsoleWindows, StandardStreamsAreBinary) {
  ASSERT_TRUE(ensureStandardDescriptors());
  for (int fd = kStandardInput; fd <= kStandardError; ++fd) {
    // _setmode answers with the mode the descriptor had.
    EXPECT_EQ(_setmode(fd, _O_BINARY), _O_BINARY) << fd;
  }
}

TEST(ConsoleWindows, AClosedStandardStreamGetsNulWhichIsNoTerminal) {
  const int kept = _dup(kStandardOutput);
  ASSERT_GE(kept, 0);
  const HANDLE keptStd = GetStdHandle(STD_OUTPUT_HANDLE);
  _close(kStandardOutput);
  const bool allOpen = ensureStandardDescriptors();
  const HANDLE now = handleOf(kStandardOutput);
  const DWORD type = GetFileType(now);
  const bool terminal = isTerminal(kStandardOutput);
  const bool runtimeSaysTerminal = _isatty(kStandardOutput) != 0;
  const bool stdHandleSet = GetStdHandle(STD_OUTPUT_HANDLE) == now;
  writeAll(kStandardOutput, "nowhere\n");
  _dup2(kept, kStandardOutput);
  _close(kept);
  SetStdHandle(STD_OUTPUT_HANDLE, keptStd);
  EXPECT_TRUE(allOpen);
  EXPECT_EQ(type, static_cast<DWORD>(FILE_TYPE_CHAR));
  EXPECT_TRUE(stdHandleSet);
  // The runtime counts the NUL device as a terminal; the console's mode tells them apart.
  EXPECT_TRUE(runtimeSaysTerminal);
  EXPECT_FALSE(terminal);
}

TEST(ConsoleWindows, APipeIsNoTerminalAndHasTheDefaultWidth) {
  Pipe pipe;
  ASSERT_GE(pipe.writing, 0);
  EXPECT_FALSE(isTerminal(pipe.writing));
  EXPECT_FALSE(startCharacterTerminal(pipe.writing));
  EXPECT_EQ(terminalColumns(pipe.writing), 80u);
}

// The console follows the cursor sequences itself once told to (wine's windowed console shows
// them as text, so only the mode is looked at).
TEST(ConsoleWindows, TheConsoleShowsCp932AsCharactersAndIsToldToFollowCursorSequences) {
  if (!haveConsole()) GTEST_SKIP() << "no console here (wine needs a display to make one)";
  const int fd = openTerminalForWriting();
  ASSERT_GE(fd, 0);
  const HANDLE screen = handleOf(fd);
  EXPECT_TRUE(isTerminal(fd));
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(screen, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << "the programs started from here get no copy";
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  EXPECT_EQ(terminalColumns(fd), static_cast<std::size_t>(info.dwSize.X));
  const COORD start{0, info.dwCursorPosition.Y};
  DWORD blanked = 0;
  FillConsoleOutputCharacterW(screen, L' ', static_cast<DWORD>(info.dwSize.X), start, &blanked);
  ASSERT_TRUE(SetConsoleCursorPosition(screen, start));
  {
    // Even with the bytes of code page 932 chosen for files, the console shows characters.
    FdOutputStream stream(fd, OutputCodepage::Cp932);
    const std::string text = sjis("\xE6\x97\xA5\xE6\x9C\xAC") + "ab";  // "日本ab"
    stream.write(text.substr(0, 1));                                   // the lead byte alone
    stream.write(text.substr(1));
  }
  wchar_t cells[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, cells, 16, start, &read));
  const std::wstring shown(cells, read);
  const std::size_t sun = shown.find(L'\x65E5');
  ASSERT_NE(sun, std::wstring::npos) << "no 日 on the console";
  const std::size_t origin = shown.find(L'\x672C', sun);
  ASSERT_NE(origin, std::wstring::npos);
  EXPECT_NE(shown.find(L"ab", origin), std::wstring::npos);
  DWORD mode = 0;
  GetConsoleMode(screen, &mode);
  EXPECT_NE(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0u);
  closeDescriptor(fd);
}

TEST(ConsoleWindows, TheConsolesInputSideAnswersForItsWidth) {
  if (!haveConsole()) GTEST_SKIP() << "no console here (wine needs a display to make one)";
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(input), _O_RDONLY);
  const int screenFd = openTerminalForWriting();
  EXPECT_TRUE(isTerminal(fd));
  EXPECT_FALSE(startCharacterTerminal(fd)) << "an input handle is no screen";
  EXPECT_EQ(terminalColumns(fd), terminalColumns(screenFd));
  _close(fd);
  closeDescriptor(screenFd);
}

}  // namespace
}  // namespace kvr7
