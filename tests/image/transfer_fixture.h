// A PC with its serial port wired to a scripted programmer, a DOS whose C: drive is a fresh
// directory, and kvr7c's console captured: everything an image transfer touches.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "programmer/sim_line.h"
#include "tests/support/scratch_drive.h"

namespace kvr7 {

// The far end of the line, played from a script: replies are queued once the PC has sent a
// given number of line feeds or bytes, or when it sends ESC.  It holds its bytes back while the
// PC's RTS is dropped, as the programmer does.
class ScriptedPeer final : public Line {
 public:
  void replyAfterLine(std::size_t lineFeeds, std::string reply) {
    triggers_.push_back({true, lineFeeds, std::move(reply)});
  }
  void replyAfterBytes(std::size_t bytes, std::string reply) {
    triggers_.push_back({false, bytes, std::move(reply)});
  }
  // Each ESC gets the next of these replies; ESCs beyond them get none.
  void replyToEscape(std::string reply) { escapeReplies_.push_back(std::move(reply)); }
  void queue(const std::string& bytes) {
    incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
  }

  void setBaud(std::uint32_t) override {}
  void setModemControl(bool, bool rts) override {
    if (rts_ && !rts) ++rtsDrops;
    rts_ = rts;
  }
  bool cts() override { return true; }
  bool writeByte(std::uint8_t byte) override;
  int readByte() override {
    if (!rts_ || incoming_.empty()) return -1;
    const int b = incoming_.front();
    incoming_.pop_front();
    return b;
  }

  std::string sent;  // every byte the PC sent
  int escapes = 0;   // ESC bytes among them
  int rtsDrops = 0;  // times the PC dropped RTS
  std::size_t heldBack() const { return incoming_.size(); }

 private:
  struct Trigger {
    bool byLines;
    std::size_t count;
    std::string reply;
  };
  std::vector<Trigger> triggers_;
  std::deque<std::string> escapeReplies_;
  std::deque<std::uint8_t> incoming_;
  std::size_t lineFeeds_ = 0;
  bool rts_ = true;
};

// One transfer's world, fresh for each case of a table: COM1 wired to the scripted peer, or to
// the simulated programmer when simulator options are given.
struct Bench : support::ScratchDrive {
  explicit Bench(Program program);
  Bench(Program program, const SimOptions& simulator);
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // Opens C:\name for a save whose writes fail: the disk write protected (a critical error)
  // or full (a plain DOS error, no critical error).
  std::unique_ptr<DosFile> openUnwritable(const std::string& name, FileMode mode,
                                          bool writeProtected);
  void pressEscapeAt(std::uint64_t atUs) { keys.press(27, atUs); }

  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  Pc pc{clock, keys};
  ScriptedPeer peer;
  std::unique_ptr<SimLine> sim;
  Link link;
  CapturedOutputStream console;

 private:
  void start(Line& line);
};

// Tests run once for each program.
class ImageTransfer : public ::testing::TestWithParam<Program> {
 protected:
  Program program() const { return GetParam(); }
  std::unique_ptr<Bench> bench() const { return std::make_unique<Bench>(GetParam()); }
  bool kvr7c() const { return GetParam() == Program::Kvr7c; }
};

std::string programName(const ::testing::TestParamInfo<Program>& info);
// A failing case names its program: "kvr7" or "kvr7c".
void PrintTo(Program program, std::ostream* os);

// An Intel HEX record of count bytes at address (type 00), its checksum right.
std::string hexRecord(std::uint16_t address, std::size_t count, std::uint8_t firstByte = 0);

}  // namespace kvr7
