// Standard input read line by line on Windows: from a file, and from a pipe, whose waiting read
// only the ending signal breaks off.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>

#include "cli/line_input.h"
#include "platform/clock/windows/wake_event.h"
#include "platform/terminal/signals.h"

namespace kvr7 {
namespace {

struct Pipe {
  HANDLE writing = INVALID_HANDLE_VALUE;
  int reading = -1;
  Pipe() {
    HANDLE readEnd = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&readEnd, &writing, nullptr, 0)) return;
    reading = _open_osfhandle(reinterpret_cast<std::intptr_t>(readEnd), _O_RDONLY);
  }
  ~Pipe() {
    closeWriting();
    if (reading >= 0) _close(reading);
  }
  void write(const std::string& bytes) {
    DWORD written = 0;
    WriteFile(writing, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  void closeWriting() {
    if (writing != INVALID_HANDLE_VALUE) CloseHandle(writing);
    writing = INVALID_HANDLE_VALUE;
  }
};

TEST(FdLineInputWindows, LinesOfAPipeAndNothingBeyondThem) {
  Pipe pipe;
  ASSERT_GE(pipe.reading, 0);
  pipe.write("LH A.HEX\r\nQ\n\x1A rest");
  std::string line;
  {
    FdLineInput input(pipe.reading, nullptr);
    ASSERT_TRUE(input.readLine(line));
    EXPECT_EQ(line, "LH A.HEX");
    ASSERT_TRUE(input.readLine(line));
    EXPECT_EQ(line, "Q");
  }
  // What follows the lines is still in the pipe, for a program started from the prompt.
  char rest[16] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(reinterpret_cast<HANDLE>(_get_osfhandle(pipe.reading)), rest, sizeof rest,
                       &got, nullptr));
  EXPECT_EQ(std::string(rest, got), "\x1A rest");
}

TEST(FdLineInputWindows, APipeGivesItsLastLineAndThenItsEnd) {
  Pipe pipe;
  ASSERT_GE(pipe.reading, 0);
  FdLineInput input(pipe.reading, nullptr);
  std::thread writer([&pipe] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pipe.write("first\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pipe.write("last, without a line end");
    pipe.closeWriting();
  });
  std::string line;
  ASSERT_TRUE(input.readLine(line));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(input.readLine(line));
  EXPECT_EQ(line, "last, without a line end");
  EXPECT_FALSE(input.readLine(line));
  writer.join();
}

// The ending signal (a closed console) ends a read that waits for a pipe, as the end of input
// does; a break request (Ctrl-C) does not.  The read runs on a thread of the test, so that a read
// that is not broken off fails the test instead of holding it: closing the pipe then ends it.
TEST(FdLineInputWindows, TheEndingSignalBreaksOffAWaitingReadOfAPipe) {
  signals::resetForTest();
  Pipe pipe;
  ASSERT_GE(pipe.reading, 0);
  FdLineInput input(pipe.reading, nullptr);
  std::string line;
  std::promise<bool> result;
  std::future<bool> read = result.get_future();
  std::thread reader([&] { result.set_value(input.readLine(line)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  signals::recordForTest(2);  // Ctrl-C: the read goes on
  wakeWaiters();
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the break request ended the read";
  signals::recordForTest(1);  // the console closed
  wakeWaiters();
  const bool broken = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  pipe.closeWriting();
  reader.join();
  EXPECT_TRUE(broken) << "the ending signal did not end the read";
  EXPECT_FALSE(read.get());
  EXPECT_TRUE(line.empty());
  EXPECT_FALSE(signals::interruptPending()) << "a Ctrl-C while a line is read breaks nothing";
  signals::resetForTest();
}

TEST(FdLineInputWindows, AFileIsReadAsItIsWith0x1AInALine) {
  wchar_t directory[MAX_PATH];
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, directory), 0u);
  ASSERT_NE(GetTempFileNameW(directory, L"kvr", 0, path), 0u);
  const HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string text =
      "A\x1A"
      "B\r\nlast";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY);
  FdLineInput input(fd, nullptr);
  std::string line;
  ASSERT_TRUE(input.readLine(line));
  EXPECT_EQ(line,
            "A\x1A"
            "B");
  ASSERT_TRUE(input.readLine(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(input.readLine(line));
  _close(fd);
}

}  // namespace
}  // namespace kvr7
