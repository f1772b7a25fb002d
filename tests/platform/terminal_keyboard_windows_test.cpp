// The console as the keyboard: input records put into the console's input (WriteConsoleInputW)
// come out as key codes, the events that are no keys are taken without waking anyone, and the
// console is given back as found.  Skipped where no console can be had (wine without a display).
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock/clock.h"
#include "platform/clock/waiter.h"
#include "platform/clock/windows/handle_wait_handle.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/scan_codes.h"

namespace kvr7 {
namespace {

struct ConsoleKeyboard : ::testing::Test {
  HANDLE input = INVALID_HANDLE_VALUE;
  VirtualClock clock;

  void SetUp() override {
    auto open = [this] {
      input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      DWORD mode = 0;
      return input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode);
    };
    if (!open()) {
      FreeConsole();
      if (!AllocConsole() || !open()) {
        GTEST_SKIP() << "no console here (wine needs a display to make one)";
      }
    }
    FlushConsoleInputBuffer(input);
  }
  void TearDown() override {
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  }

  void put(const std::vector<INPUT_RECORD>& records) {
    DWORD written = 0;
    ASSERT_TRUE(
        WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  }
  static INPUT_RECORD key(WORD vk, wchar_t ch, bool down = true) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = vk;
    record.Event.KeyEvent.uChar.UnicodeChar = ch;
    return record;
  }
  static INPUT_RECORD focus() {
    INPUT_RECORD record{};
    record.EventType = FOCUS_EVENT;
    record.Event.FocusEvent.bSetFocus = TRUE;
    return record;
  }
  static std::vector<int> takeAll(Keyboard& keyboard) {
    std::vector<int> codes;
    while (keyboard.keyWaiting()) codes.push_back(keyboard.takeKey());
    return codes;
  }
  bool inputSignalled() const { return WaitForSingleObject(input, 0) == WAIT_OBJECT_0; }
};

TEST_F(ConsoleKeyboard, KeysComeAsCodesAndOtherEventsAreTakenWithoutAKey) {
  auto keyboard = TerminalKeyboard::open(clock);
  ASSERT_NE(keyboard, nullptr);
  EXPECT_TRUE(keyboard->typesCp932());
  EXPECT_FALSE(keyboard->waitHandle().valid()) << "not taken before the first look";
  EXPECT_TRUE(takeAll(*keyboard).empty());
  ASSERT_TRUE(keyboard->waitHandle().valid());

  put({key(VK_F1, 0), key(VK_F1, 0, false), key('A', 'a'), key('A', 'a', false), key(0, L'\x65E5'),
       key(VK_ESCAPE, 0x1B)});
  EXPECT_EQ(takeAll(*keyboard), (std::vector<int>{0, scan::kF1, 'a', 0x93, 0xFA, 27}));

  // A focus change and a key release: the handle is signalled, the clock takes them in, and no
  // key has come (so a wait for a key sleeps on) and the handle is quiet again.
  put({focus(), key('B', 'b', false)});
  EXPECT_TRUE(inputSignalled());
  const WaitOutcome woken = waitForHandles({}, keyboard->waitHandle(), 1'000'000u);
  EXPECT_TRUE(woken.secondReady);
  EXPECT_FALSE(keyboard->takeInTyped());
  EXPECT_FALSE(inputSignalled()) << "the events that are no keys were left to wake the waiter";
  EXPECT_FALSE(keyboard->keyWaiting());

  put({key('C', 'c')});
  EXPECT_TRUE(keyboard->takeInTyped());
  EXPECT_EQ(takeAll(*keyboard), (std::vector<int>{'c'}));
}

TEST_F(ConsoleKeyboard, ASuspendedKeyboardLeavesTheKeysAndTheModeToWhoeverReadsNext) {
  DWORD found = 0;
  ASSERT_TRUE(GetConsoleMode(input, &found));
  // Input as sequences, as a shell may leave it: off while the keyboard holds the console.
  const DWORD withSequences = found | ENABLE_VIRTUAL_TERMINAL_INPUT;
  if (!SetConsoleMode(input, withSequences)) GTEST_SKIP() << "no input as sequences here";
  {
    auto keyboard = TerminalKeyboard::open(clock);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_FALSE(keyboard->keyWaiting());
    DWORD held = 0;
    GetConsoleMode(input, &held);
    EXPECT_EQ(held & ENABLE_VIRTUAL_TERMINAL_INPUT, 0u);

    keyboard->suspend();
    DWORD given = 0;
    GetConsoleMode(input, &given);
    EXPECT_EQ(given, withSequences);
    EXPECT_FALSE(keyboard->waitHandle().valid());
    put({key('X', 'x')});
    EXPECT_FALSE(keyboard->keyWaiting()) << "a suspended keyboard read the console";
    DWORD left = 0;
    GetNumberOfConsoleInputEvents(input, &left);
    EXPECT_EQ(left, 1u);
    keyboard->resume();
    EXPECT_EQ(takeAll(*keyboard), (std::vector<int>{'x'}));
  }
  DWORD after = 0;
  GetConsoleMode(input, &after);
  EXPECT_EQ(after, withSequences) << "the keyboard's end puts the mode back";
  SetConsoleMode(input, found);
}

}  // namespace
}  // namespace kvr7
