// A programmer played by a script, for the link's tests: it records every byte the PC sends (and
// when), answers each command line (LF) or ESC with the next scripted reply, optionally after a
// delay on the clock, and can feed bytes of its own at given times.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "platform/clock/clock.h"
#include "platform/lines/line.h"
#include "platform/pc/pc.h"
#include "platform/terminal/keyboard.h"

namespace kvr7::linktest {

class ScriptedPeer final : public Line {
 public:
  explicit ScriptedPeer(const Clock& clock) : clock_(clock) {}

  // The reply to the PC's next line end or ESC, delayMs after it was sent.
  void reply(std::string text, std::uint32_t delayMs = 0) {
    replies_.push_back(Reply{std::move(text), delayMs});
  }
  // The next line end or ESC gets no reply at all.
  void silence() { replies_.push_back(std::nullopt); }
  // Bytes that arrive by themselves at the given time.
  void arrive(const std::string& bytes, std::uint64_t atUs = 0) {
    for (char c : bytes) incoming_.push_back({atUs, static_cast<std::uint8_t>(c)});
  }

  void setBaud(std::uint32_t b) override { baud = b; }
  void setModemControl(bool d, bool r) override {
    dtr = d;
    rts = r;
    ++modemControlWrites;
  }
  bool cts() override {
    return ctsRaised && clock_.nowUs() >= ctsFromUs && sent.size() < ctsDropAfterBytes;
  }
  bool writeByte(std::uint8_t b) override {
    sent.push_back(static_cast<char>(b));
    sentAtUs.push_back(clock_.nowUs());
    if (b == '\n' || b == 0x1B) answer();
    return true;
  }
  int readByte() override {
    if (holdWhileRtsDropped && !rts) return -1;
    if (incoming_.empty() || incoming_.front().atUs > clock_.nowUs()) return -1;
    const int b = incoming_.front().byte;
    incoming_.pop_front();
    return b;
  }

  // Forgets the script, what was sent and what has not arrived yet.
  void reset() {
    replies_.clear();
    incoming_.clear();
    sent.clear();
    sentAtUs.clear();
    ctsRaised = true;
  }

  std::size_t repliesLeft() const { return replies_.size(); }
  std::size_t bytesNotYetTaken() const { return incoming_.size(); }

  std::string sent;
  std::vector<std::uint64_t> sentAtUs;
  std::uint32_t baud = 0;
  bool dtr = false, rts = false;
  int modemControlWrites = 0;
  bool ctsRaised = true;
  std::uint64_t ctsFromUs = 0;               // CTS comes up only at this time
  std::size_t ctsDropAfterBytes = SIZE_MAX;  // CTS goes down once this many bytes were sent
  bool holdWhileRtsDropped = true;

 private:
  struct Reply {
    std::string text;
    std::uint32_t delayMs;
  };
  struct Timed {
    std::uint64_t atUs;
    std::uint8_t byte;
  };
  void answer() {
    if (replies_.empty()) return;
    const std::optional<Reply> r = std::move(replies_.front());
    replies_.pop_front();
    if (r) arrive(r->text, clock_.nowUs() + std::uint64_t{r->delayMs} * 1000u);
  }

  const Clock& clock_;
  std::deque<std::optional<Reply>> replies_;
  std::deque<Timed> incoming_;
};

// A PC with a scripted programmer on COM1 (or COM2) and a scripted keyboard.
struct LinkFixture : ::testing::Test {
  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  Pc pc{clock, keys};
  ScriptedPeer peer{clock};
  std::unique_ptr<Link> link;

  Link& open(Program program, int port = 1, std::uint32_t baud = 9600) {
    pc.wireCom(port, &peer);
    link = std::make_unique<Link>(pc, linkProfile(program));
    openSerialPort(*link, port, baud);
    return *link;
  }
  // Milliseconds waited on the clock since the start of the test.
  std::uint64_t waited() const { return clock.waitedMs(); }
};

inline const char* programName(Program p) {
  return p == Program::Kvr7 ? "kvr7" : "kvr7c";
}

}  // namespace kvr7::linktest
