// The terminal renderer driven through a pseudo-terminal: what reaches the terminal, the keys
// that come back, and the terminal as it is left behind.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/terminal_renderer.h"
#include "engine/window_engine.h"
#include "platform/base/text.h"
#include "platform/clock/clock.h"
#include "platform/pc/far_memory.h"

namespace kvr7::test {
namespace {

// A pseudo-terminal whose output is read all the time, so that the renderer never blocks.
class Pty {
 public:
  // reading: false leaves the reading to startReading(), for a test that forks first (a child
  // forked while the reader thread holds a lock of the allocator could never take it).
  explicit Pty(unsigned short rows = 25, unsigned short columns = 80, bool reading = true) {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = columns;
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    tcgetattr(slave_, &initial_);
    if (reading) startReading();
  }
  void startReading() {
    reader_ = std::thread([this] { readLoop(); });
  }
  ~Pty() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    ::close(slave_);
    ::close(master_);
  }
  int slave() const { return slave_; }
  int master() const { return master_; }
  const termios& initial() const { return initial_; }
  void resize(unsigned short rows, unsigned short columns) {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = columns;
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  void type(std::string_view bytes) {
    EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Waits (up to two seconds) until the output holds text.
  bool waitFor(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Waits until text occurs count times.
  bool waitForCount(const std::string& text, int count) {
    for (int i = 0; i < 200; ++i) {
      const std::string out = output();
      int n = 0;
      for (std::size_t p = out.find(text); p != std::string::npos; p = out.find(text, p + 1)) ++n;
      if (n >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }

 private:
  void readLoop() {
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  int master_ = -1, slave_ = -1;
  termios initial_{};
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;
};

// The renderer on a pseudo-terminal that answers no position request: Unicode frames at once.
TerminalOptions ptyOptions(int fd, const std::string& term) {
  TerminalOptions options;
  options.fd = fd;
  options.term = term;
  options.frames = FrameStyle::Unicode;
  return options;
}

bool sameMode(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag;
}

void putSample(TerminalRenderer& renderer) {
  ScreenImage image;
  const std::string text = sjis("正常終了 ｶﾀｶﾅ ─");
  int column = 3;
  for (std::size_t i = 0; i < text.size(); ++i) {
    ScreenCell cell;
    cell.layer = CellLayer::Window;
    cell.attr = 0xE1;
    const auto b = static_cast<unsigned char>(text[i]);
    if (isSjisLeadByte(b)) {
      cell.kind = CellKind::Lead;
      cell.byte = b;
      image.at(2, column++) = cell;
      cell.kind = CellKind::Trail;
      cell.byte = static_cast<std::uint8_t>(text[++i]);
      image.at(2, column++) = cell;
    } else {
      cell.kind = CellKind::Single;
      cell.byte = b;
      image.at(2, column++) = cell;
    }
  }
  // A cell after the box-drawing character: it must stay at its own column.
  ScreenCell marker;
  marker.kind = CellKind::Single;
  marker.layer = CellLayer::Window;
  marker.attr = 0x45;
  marker.byte = '#';
  image.at(2, column) = marker;
  image.cursor = {true, 2, 5};
  renderer.present(image);
}

TEST(TerminalRenderer, WritesUtf8AndGivesTheTerminalBack) {
  struct Case {
    std::string term;
    std::string used;
  };
  const Case cases[] = {{"xterm", "xterm"}, {"no-such-terminal-kvr7", "ansi"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Pty pty;
    RealClock clock;
    TerminalRenderer renderer(clock, ptyOptions(pty.slave(), c.term));
    ASSERT_TRUE(renderer.open()) << renderer.error();
    EXPECT_EQ(renderer.terminalName(), c.used);
    termios during{};
    tcgetattr(pty.slave(), &during);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "raw while drawing";
    EXPECT_EQ(during.c_iflag & IXON, 0u) << "Ctrl-S reaches the program";
    putSample(renderer);
    EXPECT_TRUE(pty.waitFor("正常終了")) << pty.output();
    EXPECT_TRUE(pty.waitFor("ｶﾀｶﾅ"));
    EXPECT_TRUE(pty.waitFor("─"));
    renderer.close();
    termios after{};
    tcgetattr(pty.slave(), &after);
    EXPECT_TRUE(sameMode(after, pty.initial()));
    if (c.used == "xterm") {
      EXPECT_TRUE(pty.waitFor("\x1b[?1049l")) << "left the alternate screen";
    }
    // Taken again after a shell, with the same picture.
    ASSERT_TRUE(renderer.open());
    EXPECT_TRUE(pty.waitForCount("正常終了", 2));
    renderer.close();
  }
}

TEST(TerminalRenderer, ANarrowCharacterIsFollowedByABlankSoTheRowDoesNotShift) {
  Pty pty;
  RealClock clock;
  TerminalRenderer renderer(clock, ptyOptions(pty.slave(), "xterm"));
  ASSERT_TRUE(renderer.open()) << renderer.error();
  putSample(renderer);
  ASSERT_TRUE(pty.waitFor("#"));
  // The box-drawing character is one terminal column wide but two screen columns: a blank
  // follows it before the marker.
  const std::string out = pty.output();
  const std::size_t box = out.find("─ ");
  ASSERT_NE(box, std::string::npos) << out;
  const std::string between = out.substr(box, out.find('#', box) - box);
  EXPECT_EQ(between.find_first_of("GH"), std::string::npos) << "no cursor move: " << between;
  renderer.close();
}

TEST(TerminalRenderer, TooSmallATerminalIsToldSo) {
  Pty pty(20, 60);
  RealClock clock;
  TerminalRenderer renderer(clock, ptyOptions(pty.slave(), "xterm"));
  ASSERT_TRUE(renderer.open());
  putSample(renderer);
  EXPECT_TRUE(pty.waitFor("80x25"));
  EXPECT_EQ(pty.output().find("正常終了"), std::string::npos);
  pty.resize(25, 80);
  putSample(renderer);
  EXPECT_TRUE(pty.waitFor("正常終了"));
  renderer.close();
}

TEST(TerminalRenderer, KeysBecomePcKeyCodes) {
  struct Case {
    std::string bytes;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"\x1b[A", {0, 0x48}},
      {"\x1b[B", {0, 0x50}},
      {"\x1b[D", {0, 0x4B}},
      {"\x1b[C", {0, 0x4D}},
      {"\x1bOP", {0, 0x3B}},
      {"\x1b[21~", {0, 0x44}},
      {"\x1b[3~", {0, 0x53}},
      {"\x1b[5~", {0, 0x49}},
      {"\x1b[6~", {0, 0x51}},
      {"\x1b"
       "1",
       {0, 0x3B}},
      {"\x1b"
       "0",
       {0, 0x44}},
      {"\x1b"
       "5",
       {0, 0x3F}},
      {"\r", {0x0D}},
      {"\x7f", {0x08}},
      {"\x13", {0x13}},
      {"a?", {'a', '?'}},
      {"あ", {0x82, 0xA0}},
      {"ｱ", {0xB1}},
      {"\x1b", {0x1B}},
  };
  Pty pty;
  RealClock clock;
  TerminalRenderer renderer(clock, ptyOptions(pty.slave(), "xterm"));
  ASSERT_TRUE(renderer.open());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    pty.type(c.bytes);
    std::vector<int> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < c.codes.size() && std::chrono::steady_clock::now() < deadline) {
      if (renderer.keyWaiting()) {
        got.push_back(renderer.takeKey());
      } else {
        clock.waitMs(1);
      }
    }
    EXPECT_EQ(got, c.codes);
  }
  renderer.close();
  EXPECT_FALSE(renderer.keyWaiting()) << "no keys while the terminal is given back";
}

// A terminal that answers the position request as one drawing the box-drawing character wide
// (column 3), narrow (column 2), or not at all: the frames drawn follow.
TEST(TerminalRenderer, FramesFollowTheMeasuredWidth) {
  const struct {
    const char* answer;
    FrameStyle style;
    int width;
  } cases[] = {{"\x1b[1;3R", FrameStyle::Ascii, 2},
               {"\x1b[1;2R", FrameStyle::Unicode, 1},
               {nullptr, FrameStyle::Unicode, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer != nullptr ? c.answer : "no answer");
    Pty pty;
    RealClock clock;
    TerminalOptions options = ptyOptions(pty.slave(), "xterm");
    options.frames.reset();
    TerminalRenderer renderer(clock, options);
    std::thread answer([&] {
      if (c.answer != nullptr && pty.waitFor("\x1b[6n")) pty.type(c.answer);
    });
    ASSERT_TRUE(renderer.open());
    answer.join();
    EXPECT_EQ(renderer.frameStyle(), c.style);
    EXPECT_EQ(renderer.measuredWidth(), c.width);
    ScreenImage image;
    ScreenCell frame;
    frame.kind = CellKind::Frame;
    frame.layer = CellLayer::Frame;
    frame.glyph = FrameGlyph::Horizontal;
    for (int col = 10; col < 20; ++col) image.at(5, col) = frame;
    renderer.present(image);
    if (c.style == FrameStyle::Ascii) {
      EXPECT_TRUE(pty.waitFor("----------")) << pty.output();
    } else {
      EXPECT_TRUE(pty.waitFor("──────────"));
    }
    renderer.close();
  }
}

// Bytes without a CP932 glyph of their own still take exactly one column each.
TEST(TerminalRenderer, EverySingleByteTakesOneColumn) {
  Pty pty;
  RealClock clock;
  TerminalRenderer renderer(clock, ptyOptions(pty.slave(), "xterm"));
  ASSERT_TRUE(renderer.open());
  ScreenImage image;
  const std::uint8_t bytes[] = {'<', 0x7F, 0xA0, '>'};
  for (int i = 0; i < 4; ++i) {
    ScreenCell cell;
    cell.kind = CellKind::Single;
    cell.layer = CellLayer::Window;
    cell.attr = 0xE1;
    cell.byte = bytes[i];
    image.at(3, 10 + i) = cell;
  }
  renderer.present(image);
  EXPECT_TRUE(pty.waitFor("<\u2302 >")) << pty.output();
  EXPECT_EQ(pty.output().find("\xef\xbf\xbd"), std::string::npos) << "U+FFFD drawn";
  renderer.close();
}

// On a terminal measured to draw ambiguous characters two columns wide, a full-width cell such as
// "→" is drawn two columns wide by the terminal library too (an ideographic space), and the
// character is written over it at its own column: the cells after it stay in place.
TEST(TerminalRenderer, AmbiguousFullWidthCellsKeepTheirColumnsOnAWideTerminal) {
  Pty pty;
  RealClock clock;
  TerminalOptions options = ptyOptions(pty.slave(), "xterm");
  options.frames.reset();
  TerminalRenderer renderer(clock, options);
  std::thread answer([&] {
    if (pty.waitFor("\x1b[6n")) pty.type("\x1b[1;3R");
  });
  ASSERT_TRUE(renderer.open());
  answer.join();
  ASSERT_EQ(renderer.measuredWidth(), 2);
  ScreenImage image;
  const std::string arrow = sjis("→");
  ScreenCell cell;
  cell.layer = CellLayer::Window;
  cell.attr = 0xE1;
  cell.kind = CellKind::Lead;
  cell.byte = static_cast<std::uint8_t>(arrow[0]);
  image.at(5, 11) = cell;
  cell.kind = CellKind::Trail;
  cell.byte = static_cast<std::uint8_t>(arrow[1]);
  image.at(5, 12) = cell;
  cell.kind = CellKind::Single;
  cell.byte = '#';
  image.at(5, 13) = cell;
  renderer.present(image);
  EXPECT_TRUE(pty.waitFor("\u3000#")) << pty.output();
  // The arrow comes after the placeholder, at the placeholder's column (row 6, column 12).
  EXPECT_TRUE(pty.waitFor("→")) << ::testing::PrintToString(pty.output());
  const std::string out = pty.output();
  const std::size_t drawn = out.rfind("→");
  const std::size_t placeholder = out.rfind("\u3000#");
  ASSERT_NE(drawn, std::string::npos);
  ASSERT_NE(placeholder, std::string::npos);
  EXPECT_GT(drawn, placeholder);
  EXPECT_GT(out.rfind("\x1b[6;12H", drawn), placeholder);
  renderer.close();
}

// Chosen by hand, the line-drawing set is switched in around the frame characters.
TEST(TerminalRenderer, FramesInTheLineDrawingSetByHand) {
  Pty pty;
  RealClock clock;
  TerminalOptions options = ptyOptions(pty.slave(), "xterm");
  options.frames = FrameStyle::Lines;
  TerminalRenderer renderer(clock, options);
  ASSERT_TRUE(renderer.open());
  EXPECT_EQ(renderer.frameStyle(), FrameStyle::Lines);
  ScreenImage image;
  ScreenCell frame;
  frame.kind = CellKind::Frame;
  frame.layer = CellLayer::Frame;
  frame.glyph = FrameGlyph::TopLeft;
  image.at(5, 10) = frame;
  frame.glyph = FrameGlyph::Horizontal;
  for (int col = 11; col < 20; ++col) image.at(5, col) = frame;
  renderer.present(image);
  EXPECT_TRUE(pty.waitFor("\x1b(0") && pty.waitFor("lqqqqqqqqq")) << pty.output();
  renderer.close();
}

// An ESC typed while the program was busy may still be waiting for the rest of a sequence when a
// result box throws the typed keys away: it must go too, and not close the box a moment later.
TEST(TerminalRenderer, DiscardingTypedKeysTakesAHeldEscToo) {
  Pty pty;
  RealClock clock;
  TerminalRenderer renderer(clock, ptyOptions(pty.slave(), "xterm"));
  ASSERT_TRUE(renderer.open());
  pty.type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(renderer.keyWaiting());  // held for the rest of a sequence
  renderer.discardTyped();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_FALSE(renderer.keyWaiting());
  EXPECT_EQ(renderer.takeKey(), -1);
  renderer.close();
}

// AddressSanitizer takes SIGSEGV for its own report and ends the process with an exit status, so
// the fatal-signal case can only be seen in a build without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP};
#else
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGSEGV};
#endif

TEST(TerminalRenderer, SigtermGivesTheTerminalBack) {
  for (const int signalNumber : kFatalSignals) {
    SCOPED_TRACE(signalNumber);
    Pty pty(25, 80, false);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RealClock clock;
      TerminalRenderer renderer(clock, ptyOptions(pty.slave(), "xterm"));
      if (!renderer.open()) _exit(3);
      putSample(renderer);
      std::raise(signalNumber);
      _exit(4);
    }
    pty.startReading();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    termios after{};
    tcgetattr(pty.slave(), &after);
    EXPECT_TRUE(sameMode(after, pty.initial()));
    EXPECT_TRUE(pty.waitFor("\x1b[?1049l"));
  }
}

TEST(TerminalRenderer, EngineOnTheTerminalShowsItsWindows) {
  Pty pty;
  RealClock clock;
  TerminalRenderer renderer(clock, ptyOptions(pty.slave(), "xterm"));
  FarMemory memory;
  WindowEngine engine(memory, renderer, clock, renderer, nullptr);
  engine.openDrawing();
  engine.writeConsole(sjis("Ｋａｖｒｉｎ－７"));
  // Changes are drawn when the program next looks at the keys (or the clock sleeps).
  EXPECT_FALSE(renderer.keyWaiting());
  EXPECT_TRUE(pty.waitFor("Ｋａｖｒｉｎ－７")) << renderer.error();
  engine.closeDrawing();
  EXPECT_FALSE(renderer.active());
  termios after{};
  tcgetattr(pty.slave(), &after);
  EXPECT_TRUE(sameMode(after, pty.initial()));
}

}  // namespace
}  // namespace kvr7::test
