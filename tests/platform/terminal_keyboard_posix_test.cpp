// The terminal keyboard with a pseudo-terminal as the terminal: the test types on the master side.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/pc/pc.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/signals.h"
#include "tests/support/pseudo_terminal.h"

namespace kvr7 {
namespace {

struct Terminal : ::testing::Test, support::PseudoTerminal {
  VirtualClock clock;

  void SetUp() override { ASSERT_TRUE(isOpen()); }
  void type(const std::string& bytes) {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  termios settings() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  // Runs session in a child process that is a session of its own with the pseudo-terminal as its
  // controlling terminal (given to session); the exit code it returns, -1 when it did not exit.
  int inSessionOfItsOwn(const std::function<int(int ctty)>& session) const {
    const pid_t child = fork();
    if (child == 0) {
      setsid();
      const int ctty = ::open(path.c_str(), O_RDWR);
      _exit(ctty < 0 ? 3 : session(ctty));
    }
    int status = -1;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  static std::vector<int> takeAll(Keyboard& keyboard) {
    std::vector<int> codes;
    while (keyboard.keyWaiting()) codes.push_back(keyboard.takeKey());
    return codes;
  }
};

using Codes = std::vector<int>;

TEST_F(Terminal, KeysAndEscapeSequencesAsDosReadsThem) {
  auto keyboard = TerminalKeyboard::openPath(path, &clock);
  ASSERT_TRUE(keyboard);
  EXPECT_FALSE(keyboard->keyWaiting());
  const struct {
    const char* typed;
    Codes codes;
  } cases[] = {
      {"a", {'a'}},
      {"\r", {13}},
      {"\x7f", {8}},
      {"\x1b", {27}},
      {"ab\x1b[A", {'a', 'b', 0, scan::kUp}},
      {"\x1b[B\x1b[C\x1b[D", {0, scan::kDown, 0, scan::kRight, 0, scan::kLeft}},
      {"\x1bOA\x1bOH\x1bOF", {0, scan::kUp, 0, scan::kHome, 0, scan::kEnd}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~",
       {0, scan::kHome, 0, scan::kEnd, 0, scan::kHome, 0, scan::kEnd}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {0, scan::kInsert, 0, scan::kDelete, 0, scan::kPgUp, 0, scan::kPgDn}},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {0, scan::kF1, 0, scan::kF2, 0, scan::kF3, 0, scan::kF4}},
      {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~",
       {0, scan::kF1, 0, scan::kF5, 0, scan::kF6, 0, scan::kF10}},
      {"\x1b[[A\x1b[[E", {0, scan::kF1, 0, scan::kF5}},
      {"\x1b[1;5C\x1b[3;2~", {0, scan::kRight, 0, scan::kDelete}},
      {"\x1b[99~x\x1b[1;5Y", {'x'}},
      {"\x1bx", {27, 'x'}},
      {"\x1b\x1b[A", {27, 0, scan::kUp}},
      {"\x1b[", {27, '['}},
  };
  for (const auto& c : cases) {
    type(c.typed);
    EXPECT_EQ(takeAll(*keyboard), c.codes) << testing::PrintToString(std::string(c.typed));
  }
  EXPECT_EQ(keyboard->takeKey(), -1);
}

// Types the rest of a sequence on the master side once the clock reaches a time.
class LateTyping final : public WaitSource {
 public:
  LateTyping(int fd, std::string bytes, std::uint64_t atUs)
      : fd_(fd), bytes_(std::move(bytes)), atUs_(atUs) {}
  void service(std::uint64_t nowUs) override {
    if (!bytes_.empty() && nowUs >= atUs_) {
      EXPECT_EQ(::write(fd_, bytes_.data(), bytes_.size()), static_cast<ssize_t>(bytes_.size()));
      bytes_.clear();
    }
  }

 private:
  int fd_;
  std::string bytes_;
  std::uint64_t atUs_;
};

TEST_F(Terminal, LoneEscWaitsBrieflyOnTheClockForTheRestOfASequence) {
  auto keyboard = TerminalKeyboard::openPath(path, &clock);
  ASSERT_TRUE(keyboard);
  LateTyping rest(master, "[A", clock.nowUs() + 10000);
  clock.setWaitSource(&rest);
  type("\x1b");
  EXPECT_EQ(takeAll(*keyboard), (Codes{0, scan::kUp}));
  EXPECT_LT(clock.waitedMs(), TerminalKeyboard::kEscDelayMs);

  LateTyping tooLate(master, "[B", clock.nowUs() + 80000);
  clock.setWaitSource(&tooLate);
  const std::uint64_t before = clock.waitedMs();
  type("\x1b");
  EXPECT_EQ(takeAll(*keyboard), (Codes{27}));
  EXPECT_EQ(clock.waitedMs() - before, TerminalKeyboard::kEscDelayMs);
  clock.setWaitSource(nullptr);
}

TEST_F(Terminal, WithoutAClockALoneEscIsEscAtOnce) {
  auto keyboard = TerminalKeyboard::openPath(path, nullptr);
  ASSERT_TRUE(keyboard);
  type("\x1b");
  EXPECT_EQ(takeAll(*keyboard), (Codes{27}));
}

TEST_F(Terminal, NoEchoWhilePollingAndSettingsBackWhenSuspendedOrClosed) {
  const termios found = settings();
  ASSERT_TRUE(found.c_lflag & ICANON);
  ASSERT_TRUE(found.c_lflag & ECHO);
  auto keyboard = TerminalKeyboard::openPath(path, &clock);
  ASSERT_TRUE(keyboard);
  EXPECT_FALSE(keyboard->isRaw());  // nothing changes before the first poll
  EXPECT_EQ(settings().c_lflag, found.c_lflag);

  EXPECT_FALSE(keyboard->keyWaiting());
  EXPECT_TRUE(keyboard->isRaw());
  EXPECT_FALSE(settings().c_lflag & (ICANON | ECHO));
  EXPECT_EQ(settings().c_oflag, found.c_oflag);  // output is written as before
  type("k");
  EXPECT_EQ(keyboard->takeKey(), 'k');
  pollfd pfd{master, POLLIN, 0};
  EXPECT_EQ(::poll(&pfd, 1, 50), 0) << "the key was echoed";

  keyboard->suspend();  // e.g. while a line is read from the same terminal
  EXPECT_EQ(settings().c_lflag, found.c_lflag);
  EXPECT_EQ(settings().c_iflag, found.c_iflag);
  type("line\n");
  EXPECT_FALSE(keyboard->keyWaiting());  // the typed line is not taken as keys
  char line[16] = {};
  ASSERT_EQ(::read(slave, line, sizeof line), 5);
  EXPECT_STREQ(line, "line\n");

  keyboard->resume();
  type("z");
  EXPECT_EQ(takeAll(*keyboard), (Codes{'z'}));
  EXPECT_TRUE(keyboard->isRaw());
  keyboard.reset();
  EXPECT_EQ(settings().c_lflag, found.c_lflag);
  EXPECT_EQ(settings().c_iflag, found.c_iflag);
}

TEST_F(Terminal, ProgramInTheBackgroundLeavesTheTerminalAlone) {
  type("x");
  // A background process group in the session polls the keyboard.
  EXPECT_EQ(inSessionOfItsOwn([this](int) {
              const pid_t background = fork();
              if (background == 0) {
                setpgid(0, 0);
                auto keyboard = TerminalKeyboard::openPath(path, nullptr);
                const bool alone = keyboard && !keyboard->keyWaiting() && !keyboard->isRaw();
                _exit(alone ? 0 : 1);
              }
              int status = 0;
              waitpid(background, &status, WUNTRACED);
              if (WIFSTOPPED(status)) {  // stopped by the kernel for touching the terminal
                kill(background, SIGKILL);
                return 2;
              }
              return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
            }),
            0);
  EXPECT_TRUE(settings().c_lflag & ICANON);
}

// Ctrl-Z (SIGTSTP) while the keyboard holds the terminal: the next look gives the terminal back as
// found, the program stops, and once it goes on the terminal is held again and that is counted.
TEST_F(Terminal, AStopGivesTheTerminalBackAndGoingOnTakesItAgain) {
  // The keyboard's program in the foreground process group of the session.
  EXPECT_EQ(inSessionOfItsOwn([this](int ctty) {
              const pid_t program = fork();
              if (program == 0) {
                setpgid(0, 0);
                while (tcgetpgrp(ctty) != getpgrp()) usleep(1000);
                auto keyboard = TerminalKeyboard::openPath(path, nullptr);
                if (!keyboard || keyboard->keyWaiting() || !keyboard->isRaw()) _exit(1);
                raise(SIGTSTP);
                if (!keyboard->needsLook()) _exit(2);
                keyboard->keyWaiting();  // stops here until continued
                const bool retaken = keyboard->isRaw() && keyboard->terminalRetaken() == 1;
                _exit(retaken && !keyboard->needsLook() ? 0 : 4);
              }
              setpgid(program, program);
              tcsetpgrp(ctty, program);
              int status = 0;
              waitpid(program, &status, WUNTRACED);
              if (!WIFSTOPPED(status)) return 5;
              termios stopped{};
              tcgetattr(ctty, &stopped);
              if ((stopped.c_lflag & ICANON) == 0) return 6;  // not given back before the stop
              kill(program, SIGCONT);
              waitpid(program, &status, 0);
              return WIFEXITED(status) ? WEXITSTATUS(status) : 7;
            }),
            0);
}

// After a stop it could not catch (SIGSTOP) the shell has put its own mode on the terminal: going
// on (SIGCONT) puts the held mode back at the next look, and the mode as found stays the one the
// terminal had when it was first taken.
TEST_F(Terminal, GoingOnAfterAStopItCouldNotCatchPutsTheHeldModeBack) {
  auto keyboard = TerminalKeyboard::openPath(path, &clock);
  ASSERT_TRUE(keyboard);
  termios found = settings();
  EXPECT_FALSE(keyboard->keyWaiting());
  ASSERT_EQ(settings().c_lflag & ICANON, 0u);
  termios shells = found;
  shells.c_lflag |= ECHOE;
  tcsetattr(slave, TCSANOW, &shells);
  signals::recordForTest(SIGCONT);
  EXPECT_TRUE(keyboard->needsLook());
  EXPECT_EQ(keyboard->terminalRetaken(), 0u);
  EXPECT_FALSE(keyboard->keyWaiting());
  EXPECT_FALSE(keyboard->needsLook());
  EXPECT_EQ(keyboard->terminalRetaken(), 1u);
  EXPECT_EQ(settings().c_lflag & (ICANON | ECHO), 0u);
  type("k");
  EXPECT_EQ(takeAll(*keyboard), (Codes{'k'}));
  keyboard->suspend();
  EXPECT_EQ(settings().c_lflag, found.c_lflag);
}

// The real clock sleeps on the keyboard with the line: a typed key ends a wait step and is taken
// in, and a terminal that hangs up is no longer watched (its descriptor would stay readable).
TEST_F(Terminal, ARealClockWaitWakesForATypedKeyAndForgetsAHungUpTerminal) {
  RealClock realClock;
  auto keyboard = TerminalKeyboard::openPath(path, &realClock);
  ASSERT_TRUE(keyboard);
  Pc pc(realClock, *keyboard);
  const std::uint64_t before = pc.progress();  // signals caught by earlier tests count too
  EXPECT_FALSE(
      keyboard->waitHandle().valid());  // not watched before the program first looks for keys
  EXPECT_FALSE(keyboard->keyWaiting());
  EXPECT_TRUE(keyboard->waitHandle().valid());

  type("x");
  // A pseudo-terminal passes bytes on to its slave side a moment later: wait until it has them.
  pollfd typed{slave, POLLIN, 0};
  ASSERT_EQ(poll(&typed, 1, 5000), 1);
  realClock.waitMs(1);
  EXPECT_EQ(pc.progress(), before + 1);
  EXPECT_EQ(takeAll(*keyboard), Codes({'x'}));

  keyboard->suspend();
  EXPECT_FALSE(
      keyboard->waitHandle().valid());  // a suspended keyboard's bytes are the line being typed
  keyboard->resume();
  EXPECT_FALSE(keyboard->keyWaiting());

  ::close(master);
  master = -1;
  realClock.waitMs(1);
  EXPECT_FALSE(keyboard->waitHandle().valid());
  EXPECT_EQ(pc.progress(), before + 1);
}

TEST(TerminalKeyboardOpen, NoControllingTerminalMeansNoKeyboard) {
  EXPECT_FALSE(TerminalKeyboard::openPath("/dev/kvr7-no-such-terminal", nullptr));
  EXPECT_FALSE(TerminalKeyboard::openPath("/dev/null", nullptr));  // not a terminal
  const pid_t child = fork();
  if (child == 0) {
    setsid();  // a new session has no controlling terminal
    _exit(TerminalKeyboard::open() == nullptr ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kvr7
