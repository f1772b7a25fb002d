// A whole kvr7 frame for the screens' tests: the PC on virtual time, the real window engine on
// its headless renderer, the simulated programmer on COM1 behind a recorder that keeps every
// command line and can answer chosen commands itself, DOS over a temporary directory as C:.
// The keyboard, the directory and the environment are the frame harness's.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "apps/kvr7_world.h"
#include "engine/headless_renderer.h"
#include "engine/resident.h"
#include "features/feature_state.h"
#include "link/serial_port.h"
#include "platform/base/text.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos.h"
#include "platform/dos/printer.h"
#include "platform/lines/line.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"
#include "programmer/sim_line.h"
#include "screen/frame.h"
#include "screen/message_boxes.h"
#include "screen/toolkit.h"
#include "tests/screen/frame_harness.h"

namespace kvr7::testing {

// The simulator behind a recorder: every command line is kept; a line that starts with a key of
// `answers` is not passed on and gets that answer instead.
class RecordingLine final : public Line {
 public:
  explicit RecordingLine(SimLine& simLine) : sim(simLine) {}
  void setBaud(std::uint32_t b) override { sim.setBaud(b); }
  void setModemControl(bool dtr, bool rts) override { sim.setModemControl(dtr, rts); }
  bool cts() override { return sim.cts(); }
  bool writeByte(std::uint8_t b) override {
    if (silent) return true;
    if (text.size() < 300) text.push_back(static_cast<char>(b));
    if (forwarding) {
      sim.writeByte(b);
    } else {
      held.push_back(static_cast<char>(b));
      if (!mayBeAnswered()) {
        for (const char c : held) sim.writeByte(static_cast<std::uint8_t>(c));
        held.clear();
        forwarding = true;
      }
    }
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
      const std::string line = text.substr(0, text.size() - 2);
      lines.push_back(line);
      if (!forwarding) answer(line);
      held.clear();
      text.clear();
      forwarding = false;
    }
    return true;
  }
  int readByte() override {
    if (!injected.empty()) {
      const int b = injected.front();
      injected.pop_front();
      return b;
    }
    return silent ? -1 : sim.readByte();
  }
  void service(std::uint64_t nowUs) override { sim.service(nowUs); }

  // Command lines that start with prefix (e.g. "SB0,FF").
  std::vector<std::string> linesStarting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& l : lines) {
      if (l.compare(0, prefix.size(), prefix) == 0) found.push_back(l);
    }
    return found;
  }

  SimLine& sim;
  std::map<std::string, std::string> answers;
  std::vector<std::string> lines;
  bool silent = false;  // the line is dead: nothing goes out, nothing comes back

 private:
  // Bytes are held at the start of a line while they may still begin an answered command.
  bool mayBeAnswered() const {
    for (const auto& entry : answers) {
      const std::size_t n = std::min(entry.first.size(), held.size());
      if (entry.first.compare(0, n, held, 0, n) == 0) return true;
    }
    return false;
  }
  void answer(const std::string& line) {
    for (const auto& [prefix, reply] : answers) {
      if (line.compare(0, prefix.size(), prefix) == 0) {
        for (const char c : reply) injected.push_back(static_cast<std::uint8_t>(c));
        return;
      }
    }
    for (const char c : held) sim.writeByte(static_cast<std::uint8_t>(c));
  }

  std::string text, held;
  bool forwarding = false;
  std::deque<std::uint8_t> injected;
};

inline SimOptions instantSim(const std::string& device = "27C256") {
  SimOptions o;
  o.device = device;
  o.timing = SimTiming::Instant;
  return o;
}

// The simulated programmer behind its recorder, ahead of the world it is wired into.
struct RecordedSimulator {
  RecordedSimulator(Clock& clock, const SimOptions& options) : sim(clock, options) {}
  SimLine sim;
  RecordingLine line{sim};
};

struct FeatureHarness : HarnessParts, RecordedSimulator, HarnessWorld {
  explicit FeatureHarness(SimOptions options = instantSim(), std::vector<std::string> extraEnv = {})
      : HarnessParts(extraEnv), RecordedSimulator(clock, options), HarnessWorld(*this, line) {
    keys.onTake = [this] {
      snapshots.push_back(screenText());
      if (onKey) onKey();
    };
    shell.run("we");
    screenOpen(screen);
    openSerialPort(link, 1, 9600);
    installCriticalErrorHandler(frame);
    // The main screen's three windows: background, menu, status.
    openWindow(screen, "", 0, 0, 22, 79, kColourWord);
    openWindow(screen, "", 1, 1, 11, 46, kColourWord);
    showStatus(frame, 0);
    screen.currentWindow = 2;
  }

  // Selects the device as the F1 screen leaves it (without the screen).
  void selectDevice(std::uint8_t code, const char* name, const char* type, std::uint16_t sizeK,
                    std::uint8_t word, std::uint32_t last) {
    SelectedDevice& d = frame.device;
    d.selected = 1;
    d.makerName = sjis(" ＡＭＤ    ");
    d.deviceName = name;
    d.deviceType = type;
    d.deviceCode = code;
    d.sizeK = sizeK;
    d.wordDevice = word;
    d.lastAddress = last;
    d.startAddress = 0;
    d.endAddress = last;
  }

  bool everShowed(std::string_view utf8) const {
    return std::any_of(snapshots.begin(), snapshots.end(), [&](const std::string& s) {
      return s.find(std::string(utf8)) != std::string::npos;
    });
  }
  std::vector<std::uint8_t>& ram() { return sim.programmer().bufferRam(); }

  FeatureState& state = world.state;
  std::function<void()> onKey;  // called as each key is taken, after its snapshot
};

// Engine key codes arrive through the engine's own key translation from PC keys: the arrows of
// the line editor are the extended scan codes (scan:: in platform/terminal/scan_codes.h).
inline constexpr int kEnter = 0x0D, kEsc = 0x1B, kBackspace = 0x08;

}  // namespace kvr7::testing
