// The fault line around a plain recording line: its option text, what each fault does to the
// bytes both ways, that a seed repeats its faults, and the wiring text that names it.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/lines/fault_line.h"

namespace kvr7 {
namespace {

// The far end: keeps what it was given and hands out what a test queued.
class EchoEnd final : public Line {
 public:
  // Kept apart from the line because FaultLine takes ownership of the EchoEnd: a test reaches the
  // far end only through this struct, which must outlive the line that refers to it. Nothing moves
  // from written to toRead, so the two directions are independent.
  struct Shared {
    std::string written;
    std::deque<std::uint8_t> toRead;
    bool ctsRaised = true;
    bool failed = false;
  };
  explicit EchoEnd(Shared& shared) : s_(shared) {}
  void setBaud(std::uint32_t) override {}
  void setModemControl(bool, bool) override {}
  bool cts() override { return s_.ctsRaised; }
  bool writeByte(std::uint8_t b) override {
    s_.written.push_back(static_cast<char>(b));
    return true;
  }
  int readByte() override {
    if (s_.toRead.empty()) return -1;
    // Read from an unsigned element, so a queued 0xFF comes out as 255 and can't be mistaken for
    // the -1 that means nothing to read.
    const int b = s_.toRead.front();
    s_.toRead.pop_front();
    return b;
  }
  bool failed() const override { return s_.failed; }
  std::string failure() const override { return s_.failed ? "the device hung up" : ""; }

 private:
  Shared& s_;
};

// A FaultLine around an EchoEnd, with the clock and far end a test steers. The member order
// matters: line is declared last and so destroyed first, while the clock and the shared state it
// was built on still exist.
struct Rig {
  VirtualClock clock;
  EchoEnd::Shared far;
  std::unique_ptr<FaultLine> line;

  explicit Rig(const std::string& options) {
    FaultOptions parsed;
    const Status<void> parsedOk = parseFaultOptions(options, parsed);
    // A constructor can't use ASSERT, which returns a value-less failure, so bad option text is
    // only recorded here and the rig still gets built.
    EXPECT_TRUE(parsedOk) << options << ": " << parsedOk.reason();
    line = std::make_unique<FaultLine>(std::make_unique<EchoEnd>(far), parsed, clock);
  }
  // Sends every byte of text and lets the line forward what it holds.
  void send(const std::string& text) {
    for (char c : text) line->writeByte(static_cast<std::uint8_t>(c));
    // The clock isn't advanced, so this forwards only what is already due; a byte still under a
    // delay needs a later service.
    line->service(clock.nowUs());
  }
  // Everything that can be read now.
  std::string receiveAll() {
    std::string got;
    for (int b = line->readByte(); b >= 0; b = line->readByte())
      got.push_back(static_cast<char>(b));
    return got;
  }
  void queue(const std::string& text) {
    far.toRead.insert(far.toRead.end(), text.begin(), text.end());
  }
};

// Steps by 7 modulo 256, starting 3, 10, 17. As 7 is odd, all 256 values occur before any repeats
// and neighbours always differ, so a lost, doubled or swapped byte changes the text.
std::string pattern(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>(i * 7 + 3));
  return text;
}

// The text has a blank after the first comma, which the parser must accept; the description
// further down is the same text without it. Naming rx alone leaves onSend false.
TEST(FaultLineOptions, ParseTheOptionText) {
  FaultOptions o;
  const Status<void> parsed = parseFaultOptions(
      "seed=7, drop=0.01,flip=0.001,dup=0.005,delay=0.01:50,holdcts=0.001:200,fail=300:enodev,rx",
      o);
  ASSERT_TRUE(parsed) << parsed.reason();
  EXPECT_EQ(o.seed, 7u);
  EXPECT_DOUBLE_EQ(o.dropChance, 0.01);
  EXPECT_DOUBLE_EQ(o.flipChance, 0.001);
  EXPECT_DOUBLE_EQ(o.dupChance, 0.005);
  EXPECT_DOUBLE_EQ(o.delayChance, 0.01);
  EXPECT_EQ(o.delayMs, 50u);
  EXPECT_DOUBLE_EQ(o.holdCtsChance, 0.001);
  EXPECT_EQ(o.holdCtsMs, 200u);
  EXPECT_EQ(o.failAfterBytes, 300u);
  EXPECT_TRUE(o.onReceive);
  EXPECT_FALSE(o.onSend);

  // The description is option text that gives the same options back.
  FaultOptions again;
  const Status<void> parsedAgain = parseFaultOptions(describeFaultOptions(o), again);
  ASSERT_TRUE(parsedAgain) << parsedAgain.reason();
  EXPECT_EQ(describeFaultOptions(again), describeFaultOptions(o));
  EXPECT_EQ(describeFaultOptions(o),
            "seed=7,drop=0.01,flip=0.001,dup=0.005,delay=0.01:50,holdcts=0.001:200,"
            "fail=300:enodev,rx");
  EXPECT_EQ(describeFaultOptions(FaultOptions{}), "seed=1");
}

TEST(FaultLineOptions, BadOptionsAreRefusedNamingTheOption) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"colour=red", "unknown fault option: colour"},
      {"drop=1.5", "bad value for drop: 1.5 (a chance from 0 to 1)"},
      {"drop=-0.1", "bad value for drop: -0.1 (a chance from 0 to 1)"},
      {"flip=x", "bad value for flip: x (a chance from 0 to 1)"},
      {"seed=-1", "bad value for seed: -1 (a whole number)"},
      {"delay=0.1", "bad value for delay: 0.1 (chance:milliseconds)"},
      {"holdcts=0.1:", "bad value for holdcts: 0.1: (chance:milliseconds)"},
      {"fail=0", "bad value for fail: 0 (bytes, optionally :eio or :enodev)"},
      {"fail=10:eperm", "bad value for fail: 10:eperm (bytes, optionally :eio or :enodev)"},
      {"dup", "fault option without a value: dup"},
      {"rx=1", "rx takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FaultOptions o;
    // Differs from the default seed of 1, so a refused parse that reset the options to their
    // defaults would show as well.
    o.seed = 99;
    const Status<void> parsed = parseFaultOptions(c.text, o);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(parsed.reason(), c.error);
    EXPECT_EQ(o.seed, 99u);  // unchanged
  }
  VirtualClock clock;
  EchoEnd::Shared far;
  // The refusal carries the parser's reason behind a "fault: " prefix, which tells the user which
  // layer of the wiring was wrong.
  OpenedLine refused = wrapFaultLine(std::make_unique<EchoEnd>(far), "drop=2", clock);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.reason(), "fault: bad value for drop: 2 (a chance from 0 to 1)");
  OpenedLine wrapped = wrapFaultLine(std::make_unique<EchoEnd>(far), "seed=3,drop=0.5", clock);
  ASSERT_TRUE(wrapped);
  auto line = wrapped.take();
  ASSERT_NE(line, nullptr);
  // The cast is unchecked and relies on wrapFaultLine handing back a FaultLine as the outermost
  // line.
  EXPECT_EQ(static_cast<FaultLine&>(*line).describe(), "fault line seed=3,drop=0.5");
}

TEST(FaultLineWiring, SplitsOptionsFromTheInnerWiring) {
  struct Case {
    const char* value;
    bool ok;
    const char* options;
    const char* inner;
  };
  const Case cases[] = {
      {"fault:seed=7,drop=0.01:sim", true, "seed=7,drop=0.01", "sim"},
      {"fault:delay=0.01:50,holdcts=0.1:200:/dev/ttyUSB0", true, "delay=0.01:50,holdcts=0.1:200",
       "/dev/ttyUSB0"},
      {"fault:seed=2:tcp://127.0.0.1:5000", true, "seed=2", "tcp://127.0.0.1:5000"},
      {"fault:drop=0.1:fault:flip=0.1:sim", true, "drop=0.1", "fault:flip=0.1:sim"},
      {"fault::sim", true, "", "sim"},
      {"fault:seed=7", false, "", ""},
      {"fault:seed=7:", false, "", ""},
      {"fault:delay=0.1:50", false, "", ""},
      {"sim", false, "", ""},
      {"faults:seed=1:sim", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string options = "untouched", inner = "untouched";
    EXPECT_EQ(splitFaultWiring(c.value, options, inner), c.ok);
    // After a refusal only the result is checked; what the two output strings then hold is not
    // pinned down.
    if (c.ok) {
      EXPECT_EQ(options, c.options);
      EXPECT_EQ(inner, c.inner);
    }
  }
}

// Each byte fault, both ways, at a high rate: the count of bytes that arrive is what the counts
// say, and the same seed repeats exactly the same damage while another seed does not.
TEST(FaultLine, ByteFaultsAreReproducibleBySeed) {
  const std::string sent = pattern(5000);
  struct Case {
    const char* options;
  };
  const Case cases[] = {{"drop=0.1"}, {"flip=0.1"}, {"dup=0.1"}, {"drop=0.05,flip=0.05,dup=0.05"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    for (const bool receiving : {false, true}) {
      SCOPED_TRACE(receiving ? "received" : "sent");
      std::string outputs[3];
      // Runs 0 and 1 share a seed and must match, run 2 must differ. The trailing comma lets the
      // fault options be appended directly.
      const std::string seeds[3] = {"seed=5,", "seed=5,", "seed=6,"};
      for (int run = 0; run < 3; ++run) {
        Rig rig(seeds[run] + c.options);
        if (receiving) {
          rig.queue(sent);
          outputs[run] = rig.receiveAll();
        } else {
          rig.send(sent);
          outputs[run] = rig.far.written;
        }
        const FaultCounts& n = rig.line->counts();
        // Wide bounds around the expected damage: a chance of 0.1 over 5000 bytes gives about 500,
        // and three chances of 0.05 together about 750.
        EXPECT_GT(n.damaged(), 100u);
        EXPECT_LT(n.damaged(), 1000u);
        // A drop takes one byte away, a duplicate adds one and a flip keeps the length: 5000 sent
        // with 480 dropped and none doubled must leave 4520.
        EXPECT_EQ(outputs[run].size(), sent.size() - n.dropped + n.duplicated);
        // Only without drops and duplicates does index i name the same byte in both strings, which
        // the comparison below needs.
        if (n.dropped == 0 && n.duplicated == 0) {
          // Flips only: every damaged byte differs in exactly one bit.
          std::size_t differing = 0;
          for (std::size_t i = 0; i < sent.size(); ++i) {
            const unsigned x = static_cast<unsigned char>(sent[i] ^ outputs[run][i]);
            if (x != 0) {
              ++differing;
              // Clearing the lowest set bit leaves zero only if it was the sole one: 0x10 & 0x0F
              // is 0, while 0x11 & 0x10 is 0x10.
              EXPECT_EQ(x & (x - 1), 0u) << i;
            }
          }
          EXPECT_EQ(differing, n.flipped);
        }
      }
      EXPECT_EQ(outputs[0], outputs[1]);
      EXPECT_NE(outputs[0], outputs[2]);
    }
  }
}

// Each rig sends the same text both ways. The spared way must match exactly; the other loses about
// 400 of 2000 bytes, so a shorter result is certain enough to test for.
TEST(FaultLine, DirectionFilterSparesTheOtherWay) {
  const std::string text = pattern(2000);
  Rig rx("seed=1,drop=0.2,rx");
  rx.send(text);
  EXPECT_EQ(rx.far.written, text);
  rx.queue(text);
  EXPECT_LT(rx.receiveAll().size(), text.size());

  Rig tx("seed=1,drop=0.2,tx");
  tx.queue(text);
  EXPECT_EQ(tx.receiveAll(), text);
  tx.send(text);
  EXPECT_LT(tx.far.written.size(), text.size());
}

// A delayed byte holds back what follows it, for the time given on the clock, order kept.
TEST(FaultLine, DelayHoldsBytesBackInOrder) {
  const std::string text = pattern(200);
  for (const bool receiving : {false, true}) {
    SCOPED_TRACE(receiving ? "received" : "sent");
    Rig rig("seed=3,delay=0.05:50");
    std::string got;
    std::uint64_t longestGapMs = 0, lastArrivalMs = 0;
    std::size_t next = 0;
    // One byte goes in per millisecond for the first 200 steps, and the rest of the time lets held
    // bytes drain. The 5000 limit ends the loop if a byte never arrives.
    for (int ms = 0; ms < 5000 && got.size() < text.size(); ++ms) {
      if (next < text.size()) {
        const std::string one(1, text[next++]);
        if (receiving) {
          rig.queue(one);
        } else {
          rig.line->writeByte(static_cast<std::uint8_t>(one[0]));
        }
      }
      // Advancing after the byte is handed over means an undelayed byte is seen one millisecond
      // later: the last one, given at 199, would be noted at 200.
      rig.clock.advanceUs(1000);
      rig.line->service(rig.clock.nowUs());
      const std::size_t before = got.size();
      // receiveAll() empties the line, so its result is appended, whereas far.written already
      // holds everything sent so far.
      got = receiving ? got + rig.receiveAll() : rig.far.written;
      if (got.size() > before) {
        longestGapMs =
            std::max<std::uint64_t>(longestGapMs, rig.clock.nowUs() / 1000 - lastArrivalMs);
        lastArrivalMs = rig.clock.nowUs() / 1000;
      }
    }
    EXPECT_EQ(got, text);
    EXPECT_GT(rig.line->counts().delayed, 0u);
    // A 50 ms delay must show as a pause between arrivals; 49 leaves room for one step of the
    // millisecond grid.
    EXPECT_GE(longestGapMs, 49u);
    EXPECT_GT(lastArrivalMs, 200u);  // the last byte sent at 199 ms came late
  }
}

TEST(FaultLine, HeldCtsComesBackAfterItsTime) {
  // A chance of 1 makes the first byte start the hold for certain. The test never calls service(),
  // so the hold has to end by the clock alone: still low at 199 ms, raised at exactly 200 ms.
  Rig rig("seed=1,holdcts=1:200");
  EXPECT_TRUE(rig.line->cts());
  rig.line->writeByte('A');
  EXPECT_FALSE(rig.line->cts());
  rig.clock.advanceUs(199'000);
  EXPECT_FALSE(rig.line->cts());
  rig.clock.advanceUs(1'000);
  EXPECT_TRUE(rig.line->cts());
  // The byte that set off the hold was itself delivered: the fault lowers CTS and loses nothing.
  EXPECT_EQ(rig.far.written, "A");
  rig.far.ctsRaised = false;  // the far end's own CTS still counts
  EXPECT_FALSE(rig.line->cts());
}

TEST(FaultLine, FailsForGoodAfterItsBytes) {
  struct Case {
    const char* options;
    const char* reason;
  };
  const Case cases[] = {{"fail=10", "input/output error"}, {"fail=10:enodev", "no such device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Rig rig(c.options);
    rig.queue("12345");
    // The limit counts both directions together: five bytes received here, then a, bcd and e sent,
    // make ten. After nine the line still works.
    EXPECT_EQ(rig.receiveAll(), "12345");
    EXPECT_TRUE(rig.line->writeByte('a'));
    rig.send("bcd");
    EXPECT_FALSE(rig.line->failed());
    EXPECT_TRUE(rig.line->writeByte('e'));  // the tenth byte is the last one taken
    EXPECT_TRUE(rig.line->failed());
    EXPECT_EQ(rig.line->failure(), c.reason);
    EXPECT_FALSE(rig.line->writeByte('f'));
    rig.queue("6");
    EXPECT_EQ(rig.line->readByte(), -1);
    // The far end still has CTS raised here, so the low level comes from the failed line itself.
    EXPECT_FALSE(rig.line->cts());
    EXPECT_EQ(rig.far.written, "abcde");
  }
  // The inner line's own failure shows through with its reason.
  Rig rig("seed=1");
  // Set after the line was built and with no byte passed, so failed() has to ask the inner line
  // each time rather than remember an earlier answer.
  rig.far.failed = true;
  EXPECT_TRUE(rig.line->failed());
  EXPECT_EQ(rig.line->failure(), "the device hung up");
  EXPECT_FALSE(rig.line->cts());
}

}  // namespace
}  // namespace kvr7
