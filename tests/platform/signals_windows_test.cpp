// The console's control events as signals: what the handler records, which sleep it ends, and
// that after a close it returns only once the program's main thread has ended.  The handler is
// called from threads of the test, as the system calls it from a thread of its own.
//
// What is caught stays caught for the rest of the process, as it does in the program: the first
// test looks at the events before anything is caught and relies on being run in a process of its
// own, as ctest runs every test.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/clock/waiter.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/windows/console_events.h"

namespace kvr7 {
namespace {

// Sleeps in the waiter with nothing to wait for but the time-out: true when something ended the
// sleep as a signal does, long before it.
bool sleepIsInterrupted() {
  const WaitOutcome outcome = waitForHandles({}, {}, 20'000'000u);
  return outcome.interrupted;
}

TEST(ConsoleEvents, CtrlCIsTheSystemsUntilCaughtAndThenABreakRequestThatEndsASleep) {
  signals::resetForTest();
  // Nothing caught: the system's default (the process ends) is left to act.
  EXPECT_FALSE(signals::onConsoleEvent(CTRL_C_EVENT));
  EXPECT_FALSE(signals::onConsoleEvent(CTRL_CLOSE_EVENT));
  EXPECT_EQ(signals::endingSignal(), 0);

  signals::catchInterrupt();
  for (const DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    const std::uint64_t caughtBefore = signals::caughtCount();
    auto handled = std::async(std::launch::async, [event] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return signals::onConsoleEvent(event);
    });
    EXPECT_TRUE(sleepIsInterrupted()) << event;
    EXPECT_TRUE(handled.get());
    EXPECT_TRUE(signals::takeInterrupt()) << event;
    EXPECT_EQ(signals::caughtCount(), caughtBefore + 1);
    EXPECT_EQ(signals::endingSignal(), 0) << "a break request ends nothing";
  }
  // A close is still the system's while the ending signals are not caught.
  EXPECT_FALSE(signals::onConsoleEvent(CTRL_CLOSE_EVENT));
}

TEST(ConsoleEvents, TheEventsStandForThePosixSignalsSoThatTheExitStatusIsTheSame) {
  EXPECT_EQ(signals::signalOfConsoleEvent(CTRL_C_EVENT), 2);
  EXPECT_EQ(signals::signalOfConsoleEvent(CTRL_BREAK_EVENT), 2);
  EXPECT_EQ(signals::signalOfConsoleEvent(CTRL_CLOSE_EVENT), 1);
  EXPECT_EQ(signals::signalOfConsoleEvent(CTRL_LOGOFF_EVENT), 15);
  EXPECT_EQ(signals::signalOfConsoleEvent(CTRL_SHUTDOWN_EVENT), 15);
  EXPECT_EQ(signals::signalOfConsoleEvent(99), 0);
  EXPECT_EQ(signals::nameOf(1), "closing the console");
  EXPECT_EQ(signals::nameOf(15), "logoff or shutdown");
  EXPECT_EQ(signals::nameOf(2), "Ctrl-C or Ctrl-Break");
}

// The program's main thread is played by a thread that catches the ending signals, sleeps until
// the close comes and then does its shutdown; the handler must not return before that is done,
// since the system ends the process as soon as it returns.
TEST(ConsoleEvents, AfterACloseTheHandlerReturnsOnlyOnceTheMainThreadHasEnded) {
  signals::resetForTest();
  std::promise<void> caught;
  std::atomic<bool> shutdownDone{false};
  std::atomic<int> seenSignal{0};
  std::thread mainThread([&] {
    signals::catchEndingSignals();
    caught.set_value();
    if (sleepIsInterrupted()) seenSignal = signals::endingSignal();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // putting back files and line
    shutdownDone = true;
  });
  caught.get_future().wait();
  const BOOL handled = signals::onConsoleEvent(CTRL_CLOSE_EVENT);
  EXPECT_TRUE(handled);
  EXPECT_TRUE(shutdownDone.load()) << "the handler returned before the shutdown was done";
  mainThread.join();
  EXPECT_EQ(seenSignal.load(), 1);
  EXPECT_EQ(signals::endingSignal(), 1);
  // The first ending signal is the one that counts.
  std::thread([] { signals::onConsoleEvent(CTRL_SHUTDOWN_EVENT); }).join();
  EXPECT_EQ(signals::endingSignal(), 1);
  signals::resetForTest();
  std::thread([] { signals::onConsoleEvent(CTRL_LOGOFF_EVENT); }).join();
  EXPECT_EQ(signals::endingSignal(), 15);
  signals::resetForTest();
}

TEST(ConsoleEvents, StopsContinuesAndResizesHaveNoCounterpartAndDoNothing) {
  signals::catchStopRequests(true);
  signals::catchContinue();
  signals::catchResize();
  EXPECT_FALSE(signals::stopRequestPending());
  EXPECT_FALSE(signals::takeStopRequest());
  signals::stopNow();  // returns at once
  const signals::BackgroundTerminalWrites writes;
  EXPECT_EQ(signals::continuedCount(), 0u);
  EXPECT_EQ(signals::resizedCount(), 0u);
}

}  // namespace
}  // namespace kvr7
