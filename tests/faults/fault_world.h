// One PC, its COM1 wired to the simulated programmer (optionally through a fault line), a DOS
// whose C: drive is a fresh directory and kvr7c's console captured: the whole world a fault can
// hit, on the virtual clock.  Things that happen at a given time (the programmer switched off,
// bytes of noise on the line) are scheduled with at().
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/block_transfer.h"
#include "link/serial_port.h"
#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/lines/fault_line.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "programmer/sim_line.h"
#include "tests/support/scratch_drive.h"

namespace kvr7::faults {

// The line the PC is wired to: passes everything on to the inner line and, while time passes,
// runs the actions that are due and hands the PC the bytes injected for it.
class EventLine final : public Line {
 public:
  explicit EventLine(Line& inner) : inner_(inner) {}
  void at(std::uint64_t atUs, std::function<void()> action);
  // Bytes that arrive at the PC at atUs, ahead of whatever the inner line brings.
  void inject(std::uint64_t atUs, std::string bytes);
  // While set, every byte the inner line offers is taken, however the PC's RTS stands.
  bool ignoreRts = false;

  void setBaud(std::uint32_t baud) override { inner_.setBaud(baud); }
  void setModemControl(bool dtr, bool rts) override;
  bool cts() override { return inner_.cts(); }
  bool writeByte(std::uint8_t byte) override { return inner_.writeByte(byte); }
  int readByte() override;
  void service(std::uint64_t nowUs) override;
  bool failed() const override { return inner_.failed(); }
  std::string failure() const override { return inner_.failure(); }

 private:
  struct Event {
    std::uint64_t atUs;
    std::function<void()> action;
  };
  void runDue(std::uint64_t nowUs);
  Line& inner_;
  std::vector<Event> events_;
  std::string injected_;
  std::vector<std::pair<std::uint64_t, std::string>> pending_;
  bool rts_ = true;
  std::uint64_t nowUs_ = 0;
};

struct World : support::ScratchDrive {
  // faultOptions: the fault line between the PC and the programmer ("" none).
  World(Program program, const SimOptions& simulator, const std::string& faultOptions = "");
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  sim::Programmer& programmer() { return sim->programmer(); }
  std::vector<std::uint8_t>& ram() { return programmer().bufferRam(); }
  std::uint64_t nowMs() const { return clock.nowUs() / 1000; }
  // Switches the programmer off at atUs for offMs.
  void powerOffAt(std::uint64_t atUs, std::uint32_t offMs);
  // What a failure message shows to repeat the case.
  std::string describe() const { return fault != nullptr ? fault->describe() : "no fault line"; }
  // Loads the named file of the kind; the result.
  ResultCode load(ImageKind kind, const std::string& name, std::uint32_t offset = 0);
  ResultCode save(ImageKind kind, const std::string& name, std::uint32_t start, std::uint32_t end,
                  std::uint32_t offset = 0);

  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  Pc pc{clock, keys};
  SimLine* sim = nullptr;             // owned by the chain below
  FaultLine* fault = nullptr;         // when there is one
  std::unique_ptr<Line> simOrFault;   // the programmer's line, wrapped when faults are asked for
  std::unique_ptr<EventLine> events;  // what COM1 is wired to
  Link link;
  CapturedOutputStream console;
};

// Buffer bytes that differ from address to address.
void fillPattern(std::vector<std::uint8_t>& ram, std::uint32_t start, std::uint32_t end,
                 std::uint32_t salt = 0);

// The simulator set up for a case.
SimOptions simulator(SimTiming timing, std::vector<SimFault> faults = {});

inline const char* kindName(ImageKind kind) {
  return kind == ImageKind::IntelHex ? "HEX" : kind == ImageKind::MotorolaS ? "S" : "binary";
}
inline const char* programName(Program p) {
  return p == Program::Kvr7 ? "kvr7" : "kvr7c";
}
inline constexpr Program kPrograms[] = {Program::Kvr7, Program::Kvr7c};
inline constexpr ImageKind kKinds[] = {ImageKind::IntelHex, ImageKind::MotorolaS,
                                       ImageKind::Binary};

// How long one waiting limit of the program lasts, in ms.
inline std::uint64_t waitLimitMs(Program p) {
  return std::uint64_t{linkTimeoutFor(p)} + 1;
}

}  // namespace kvr7::faults
