// A whole kvr7 frame for tests: the PC on virtual time, the real window engine on its headless
// renderer, a programmer peer on COM1 that records every line and answers it, DOS over a
// temporary directory as drive C:, and captured output streams.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/kvr7_world.h"
#include "engine/headless_renderer.h"
#include "engine/resident.h"
#include "link/serial_port.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos.h"
#include "platform/dos/printer.h"
#include "platform/lines/line.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"
#include "screen/frame.h"
#include "tests/support/temp_directory.h"

namespace kvr7::testing {

// Scripted keys that end a test instead of hanging it.  Each key is pressed a second of virtual
// time after the one before (so a program that empties the keyboard before it reads does not
// lose the keys meant for later); alsoPress adds a key typed ahead together with the previous
// one, pressAfter a key that comes only after a longer wait (keys typed ahead of a long wait
// are dropped by a program that empties the keyboard).  A program that keeps waiting after the
// script is used up gets an exception once a minute of virtual time has passed.
class GuardedKeyboard final : public Keyboard {
 public:
  static constexpr std::uint64_t kStepUs = 1'000'000;
  explicit GuardedKeyboard(const Clock& clock) : clock_(clock) {}
  void press(int code) { keys_.push_back({nextTime(), code}); }
  void alsoPress(int code) {
    keys_.push_back({keys_.empty() ? clock_.nowUs() : keys_.back().atUs, code});
  }
  void pressExtended(std::uint8_t scan) {
    press(0);
    alsoPress(scan);
  }
  void pressAfter(int code, std::uint64_t waitUs) { keys_.push_back({nextTime() + waitUs, code}); }
  // A key typed already but held back by the keyboard for heldUs (as a real terminal keyboard
  // holds a lone ESC for the rest of a sequence): it comes out then, unless discardTyped() has
  // thrown it away before.
  void typedButHeld(int code, std::uint64_t heldUs) {
    keys_.push_back({clock_.nowUs() + heldUs, code, true});
  }
  void discardTyped() override {
    while (keyWaiting()) takeKey();
    while (!keys_.empty() && keys_.front().held) keys_.pop_front();
  }
  // CP932 bytes of UTF-8 text, one key each.
  void type(std::string_view utf8) {
    for (const char c : sjis(utf8)) press(static_cast<unsigned char>(c));
  }
  bool keyWaiting() override {
    if (!keys_.empty()) {
      idleSinceUs_ = clock_.nowUs();
      return keys_.front().atUs <= clock_.nowUs();
    }
    if (clock_.nowUs() - idleSinceUs_ > 60'000'000) {
      idleSinceUs_ = clock_.nowUs();
      throw std::runtime_error("the program waits for a key the script does not have");
    }
    return false;
  }
  int takeKey() override {
    if (keys_.empty() || keys_.front().atUs > clock_.nowUs()) return -1;
    if (onTake) onTake();
    const int k = keys_.front().code;
    keys_.pop_front();
    return k;
  }
  std::size_t left() const { return keys_.size(); }
  void clear() { keys_.clear(); }
  std::function<void()> onTake;  // called before each key is taken (to look at the screen)

 private:
  struct Key {
    std::uint64_t atUs;
    int code;
    bool held = false;
  };
  std::uint64_t nextTime() const {
    const std::uint64_t base =
        keys_.empty() ? clock_.nowUs() : std::max(keys_.back().atUs, clock_.nowUs());
    return base + kStepUs;
  }
  const Clock& clock_;
  std::deque<Key> keys_;
  std::uint64_t idleSinceUs_ = 0;
};

// The programmer at the far end: answers each command line by the table of answers (the first
// entry whose key the line starts with), at its own speed only.
class ProgrammerPeer final : public Line {
 public:
  ProgrammerPeer() {
    answers = {{"ON", "00\n"},          {"VR", "00:1.20\n"},
               {"US0", "00:-\n"},       {"US1", "00:07FFF\n"},
               {"US2", "00:00000,0\n"}, {"TS", "00:07FFF\n"},
               {"BS", "00\n"},          {"TW", "00\n"},
               {"BP", "00\n"},          {"OF", ""}};
  }
  void setBaud(std::uint32_t b) override { baud = b; }
  void setModemControl(bool, bool) override {}
  bool cts() override { return true; }
  // Pulled out (unplugged): the line has failed and is opened again only once plugged back.
  bool failed() const override { return unplugged; }
  bool reopenable() const override { return true; }
  bool reopen() override {
    if (unplugged && pluggedBack) {
      unplugged = false;
      ++reopenings;
    }
    return !unplugged;
  }
  bool writeByte(std::uint8_t b) override {
    if (unplugged) return false;
    if (baud != speed) return true;  // at another speed the programmer hears nothing sensible
    current.push_back(static_cast<char>(b));
    if (current.size() >= 2 && current.compare(current.size() - 2, 2, "\r\n") == 0) {
      const std::string line = current.substr(0, current.size() - 2);
      current.clear();
      lines.push_back(line);
      if (!switchedOff) {
        for (const auto& [prefix, answer] : answers) {
          if (line.compare(0, prefix.size(), prefix) == 0) {
            for (const char c : answer) incoming.push_back(static_cast<std::uint8_t>(c));
            break;
          }
        }
      }
    }
    return true;
  }
  int readByte() override {
    if (incoming.empty()) return -1;
    const int b = incoming.front();
    incoming.pop_front();
    return b;
  }
  void setAnswer(const std::string& prefix, const std::string& answer) {
    for (auto& [p, a] : answers) {
      if (p == prefix) {
        a = answer;
        return;
      }
    }
    answers.insert(answers.begin(), {prefix, answer});
  }

  std::vector<std::pair<std::string, std::string>> answers;
  std::vector<std::string> lines;  // every command line received, without CR LF
  std::uint32_t baud = 0, speed = 9600;
  bool switchedOff = false;
  bool unplugged = false, pluggedBack = false;
  int reopenings = 0;
  std::string current;
  std::deque<std::uint8_t> incoming;
};

using support::TempDirectory;

// The environment of a harness: drive C: is the directory, PATH is empty, and each extra entry
// ("NAME=value") is set on top.
inline FakeEnvironment harnessEnvironment(const std::filesystem::path& driveC,
                                          const std::vector<std::string>& extra) {
  FakeEnvironment e;
  e.set("KVR7_DRIVES", "C=" + driveC.string());
  e.set("PATH", "");
  e.set("KVR7_HINTS", "0");  // the described reports alone, unless a test asks
  for (const std::string& entry : extra) {
    const auto eq = entry.find('=');
    e.set(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return e;
}

// What every screen harness has besides its line: the directory that is drive C:, the
// environment, virtual time, the scripted keys, the headless renderer, the captured streams, the
// beeps and the screens seen as keys were taken.
struct HarnessParts {
  explicit HarnessParts(const std::vector<std::string>& extraEnv)
      : env(harnessEnvironment(dir.path, extraEnv)) {}

  Kvr7WorldParts worldParts() {
    return {env, clock, keys, renderer, stdoutCapture, err, con, (dir.path / "data").string()};
  }
  // The whole screen as UTF-8, rows separated by line ends.
  std::string screenText() const {
    std::string all;
    for (const std::string& r : renderer.rows()) all += r + "\n";
    return all;
  }
  bool shows(std::string_view utf8) const {
    return screenText().find(std::string(utf8)) != std::string::npos;
  }

  TempDirectory dir{"kvr7screen"};
  FakeEnvironment env;
  VirtualClock clock;
  GuardedKeyboard keys{clock};
  HeadlessRenderer renderer;
  // Standard output is what the engine shows on its screen while it draws.
  CapturedOutputStream stdoutCapture, err, con;
  int tones = 0;
  std::vector<std::string> snapshots;
};

// The kvr7 world of a harness, its COM1 wired to the harness's line, and the world's records under
// the names the tests use.  The parts and the line come first in the harness, so they outlive it.
struct HarnessWorld {
  HarnessWorld(HarnessParts& parts, Line& com1) : world(parts.worldParts()) {
    world.wireCom(1, &com1);
    // DOS starts on the drive of the host's working directory, which on Windows is a drive of
    // its own: these tests start on C:.
    world.dos.setCurrentDrive('C');
    world.frame.terminal.tone = [&parts] { ++parts.tones; };
  }

  Kvr7World world;
  RedirectableOutputStream& out = world.out;
  Console& console = world.console;
  Pc& pc = world.pc;
  CommandInterpreter& shell = world.shell;
  ResidentEngine& resident = world.resident;
  EngineClient& client = world.client;
  Screen& screen = world.screen;
  Link& link = world.link;
  Dos& dos = world.dos;
  Printer& printer = world.printer;
  Frame& frame = world.frame;
};

// The programmer peer on COM1, ahead of the world it is wired into.
struct PeerLine {
  ProgrammerPeer peer;
};

struct FrameHarness : HarnessParts, PeerLine, HarnessWorld {
  explicit FrameHarness(std::vector<std::string> extraEnv = {})
      : HarnessParts(extraEnv), HarnessWorld(*this, peer) {
    keys.onTake = [this] { snapshots.push_back(screenText()); };
  }

  // The screen as it was when the last key was taken.
  const std::string& lastSnapshot() const {
    static const std::string none;
    return snapshots.empty() ? none : snapshots.back();
  }
  bool snapshotShows(std::string_view utf8) const {
    for (const std::string& s : snapshots) {
      if (s.find(std::string(utf8)) != std::string::npos) return true;
    }
    return false;
  }

  // Installs the engine and opens the screen as the program does before its menu.
  void openScreen() {
    shell.run("we");
    screenOpen(screen);
  }
  // Opens the serial port as the program does (COM1 at 9600).
  void openLink() { openSerialPort(link, 1, 9600); }

  std::string row(int r) const { return renderer.row(r); }
};

}  // namespace kvr7::testing
