/*
 * Puts a configurable source of transmission faults between a caller and another line. The text
 * options are parsed into a FaultOptions, which then drives a FaultLine that owns the inner line.
 * A sent byte passes through damage() into the send queue, and forwardSent() moves it on to the
 * inner line once it is due; a received byte is pulled from the inner line by readByte(), through
 * the same damage() into the receive queue. Delays, CTS holds and the queues share one clock, and
 * service() must keep being called for delayed bytes to leave when nothing more is written.
 */
#include "platform/lines/fault_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "platform/lines/fd_line.h"

namespace kvr7 {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Leaves out alone on failure. The whole text must be consumed, so "0.5x" and an empty text are
// refused; from_chars also accepts "nan" and "inf", which is why the value is tested for being
// finite.
bool parseChance(std::string_view text, double& out) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0 || value > 1) {
    return false;
  }
  out = value;
  return true;
}

// T sets the range: a number too large for it is refused rather than wrapped, so 4294967296 is no
// valid 32-bit seed. Both uses have unsigned types, for which a minus sign is refused too.
template <typename T>
bool parseWhole(std::string_view text, T& out) {
  T value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return false;
  out = value;
  return true;
}

// "P:MS": a chance and a time in milliseconds.
bool parseChanceAndTime(std::string_view text, double& chanceOut, std::uint32_t& msOut) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  double p = 0;
  std::uint32_t ms = 0;
  // Both halves are parsed into locals first, so a bad time does not leave a new chance behind.
  if (!parseChance(text.substr(0, colon), p) || !parseWhole(text.substr(colon + 1), ms)) {
    return false;
  }
  chanceOut = p;
  msOut = ms;
  return true;
}

// "N" or "N:eio" / "N:enodev".
bool parseFailure(std::string_view text, std::uint64_t& bytesOut, int& errnoOut) {
  const std::size_t colon = text.find(':');
  std::uint64_t bytes = 0;
  // Without a colon substr(0, npos) is the whole text. 0 is refused because a failAfterBytes of 0
  // means that the line never fails by itself.
  if (!parseWhole(text.substr(0, colon), bytes) || bytes == 0) return false;
  int err = EIO;
  if (colon != std::string_view::npos) {
    const std::string_view why = text.substr(colon + 1);
    if (why == "eio") {
      err = EIO;
    } else if (why == "enodev") {
      err = ENODEV;
    } else {
      return false;
    }
  }
  bytesOut = bytes;
  errnoOut = err;
  return true;
}

// Gives the shortest text that parses back to exactly the same double, so a printed option list
// repeats the same run.
std::string chanceText(double p) {
  char text[32];
  const auto [ptr, ec] = std::to_chars(text, text + sizeof text, p);
  return ec == std::errc() ? std::string(text, ptr) : std::string("?");
}

// Applies one option to o, or returns false with why set. rx and tx are only noted in sawRx and
// sawTx, since their meaning depends on whether the other one appears as well.
bool applyOption(std::string_view key, std::string_view value, bool hasValue, FaultOptions& o,
                 bool& sawRx, bool& sawTx, std::string& why) {
  // Returns false after setting why, so that "parse || bad(...)" is true for a good value and
  // otherwise leaves the reason.
  const auto bad = [&](const char* expected) {
    why = "bad value for " + std::string(key) + ": " + std::string(value) + " (" + expected + ")";
    return false;
  };
  if (key == "rx" || key == "tx") {
    if (hasValue) {
      why = std::string(key) + " takes no value";
      return false;
    }
    (key == "rx" ? sawRx : sawTx) = true;
    return true;
  }
  if (!hasValue) {
    why = "fault option without a value: " + std::string(key);
    return false;
  }
  if (key == "seed") return parseWhole(value, o.seed) || bad("a whole number");
  if (key == "drop") return parseChance(value, o.dropChance) || bad("a chance from 0 to 1");
  if (key == "flip") return parseChance(value, o.flipChance) || bad("a chance from 0 to 1");
  if (key == "dup") return parseChance(value, o.dupChance) || bad("a chance from 0 to 1");
  if (key == "delay") {
    return parseChanceAndTime(value, o.delayChance, o.delayMs) || bad("chance:milliseconds");
  }
  if (key == "holdcts") {
    return parseChanceAndTime(value, o.holdCtsChance, o.holdCtsMs) || bad("chance:milliseconds");
  }
  if (key == "fail") {
    return parseFailure(value, o.failAfterBytes, o.failErrno) ||
           bad("bytes, optionally :eio or :enodev");
  }
  why = "unknown fault option: " + std::string(key);
  return false;
}

}  // namespace

Status<void> parseFaultOptions(std::string_view text, FaultOptions& out) {
  // Options are gathered in a copy, so an error in a late item leaves out as it was, even after
  // earlier items were accepted.
  FaultOptions parsed = out;
  bool sawRx = false, sawTx = false;
  std::string why;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = trimmed(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    // Empty items are skipped, so a doubled or trailing comma does no harm.
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    const bool hasValue = eq != std::string_view::npos;
    const std::string_view key = trimmed(item.substr(0, eq));
    const std::string_view value = hasValue ? trimmed(item.substr(eq + 1)) : std::string_view();
    if (!applyOption(key, value, hasValue, parsed, sawRx, sawTx, why)) {
      return Failure{why};
    }
  }
  // Decided after the whole list: "rx" alone turns the sending side off, while "rx,tx" turns both
  // on. With neither, the directions already in out stay.
  if (sawRx || sawTx) {
    parsed.onReceive = sawRx;
    parsed.onSend = sawTx;
  }
  out = parsed;
  return {};
}

std::string describeFaultOptions(const FaultOptions& o) {
  std::string text = "seed=" + std::to_string(o.seed);
  if (o.dropChance > 0) text += ",drop=" + chanceText(o.dropChance);
  if (o.flipChance > 0) text += ",flip=" + chanceText(o.flipChance);
  if (o.dupChance > 0) text += ",dup=" + chanceText(o.dupChance);
  if (o.delayChance > 0) {
    text += ",delay=" + chanceText(o.delayChance) + ":" + std::to_string(o.delayMs);
  }
  if (o.holdCtsChance > 0) {
    text += ",holdcts=" + chanceText(o.holdCtsChance) + ":" + std::to_string(o.holdCtsMs);
  }
  if (o.failAfterBytes > 0) {
    // Input/output error is what parsing assumes when no reason is given, so only the other one is
    // written out.
    text += ",fail=" + std::to_string(o.failAfterBytes) + (o.failErrno == ENODEV ? ":enodev" : "");
  }
  if (o.onReceive != o.onSend) text += o.onReceive ? ",rx" : ",tx";
  return text;
}

// inner must not be null, and clock is kept by reference, so it has to outlive the line. The
// second number in each seed sequence, 1 or 2, gives the directions different generators from one
// seed.
FaultLine::FaultLine(std::unique_ptr<Line> inner, const FaultOptions& options, const Clock& clock)
    : inner_(std::move(inner)), options_(options), clock_(clock) {
  std::seed_seq sendSeed{options.seed, 1u};
  std::seed_seq receiveSeed{options.seed, 2u};
  send_.random.seed(sendSeed);
  receive_.random.seed(receiveSeed);
  send_.faulty = options.onSend;
  receive_.faulty = options.onReceive;
}

void FaultLine::setBaud(std::uint32_t baud) {
  inner_->setBaud(baud);
}

void FaultLine::setModemControl(bool dtr, bool rts) {
  inner_->setModemControl(dtr, rts);
}

bool FaultLine::cts() {
  if (failed()) return false;
  // ctsHeldUntilUs_ starts at 0, so no hold is in force before the first one is drawn.
  if (clock_.nowUs() < ctsHeldUntilUs_) return false;
  return inner_->cts();
}

// A held CTS stands for the far end holding the PC off.
bool FaultLine::peerCts() {
  if (failed()) return false;
  if (clock_.nowUs() < ctsHeldUntilUs_) return false;
  return inner_->peerCts();
}

// A chance of 0 draws nothing, so enabling or disabling one fault shifts the draws of the others
// in that direction. u is at least 0 and below 1, so p = 1 always hits; p = 0.25 hits for draws
// below 1073741824.
bool FaultLine::chance(Direction& d, double p) {
  if (p <= 0) return false;
  // The generator's raw output, so the same seed draws the same chances with any library.
  const double u = static_cast<double>(d.random()) / 4294967296.0;
  return u < p;
}

// The order of the draws (drop, flip, bit, dup, delay) is part of what a seed reproduces; changing
// it changes every recorded run. A dropped byte ends the drawing early.
void FaultLine::damage(Direction& d, std::uint8_t byte, std::uint64_t nowUs) {
  // Bytes keep their order: one held back holds back everything behind it.
  const std::uint64_t earliestUs = d.held.empty() ? nowUs : d.held.back().dueUs;
  std::uint64_t dueUs = std::max(nowUs, earliestUs);
  if (!d.faulty) {
    d.held.push_back({dueUs, byte});
    return;
  }
  if (chance(d, options_.dropChance)) {
    ++counts_.dropped;
    return;
  }
  if (chance(d, options_.flipChance)) {
    // Inverts one bit chosen by a further draw: 0x41 with bit 5 becomes 0x61.
    byte = static_cast<std::uint8_t>(byte ^ (1u << (d.random() % 8u)));
    ++counts_.flipped;
  }
  const bool twice = chance(d, options_.dupChance);
  if (chance(d, options_.delayChance)) {
    dueUs = std::max(dueUs, nowUs + std::uint64_t{options_.delayMs} * 1000u);
    ++counts_.delayed;
  }
  d.held.push_back({dueUs, byte});
  // The copy has the same due time and so directly follows the first.
  if (twice) {
    d.held.push_back({dueUs, byte});
    ++counts_.duplicated;
  }
}

// Called after a counter has gone up, and both directions add to one total. With failAfterBytes =
// 10 the tenth byte still gets through, and the next call is refused.
void FaultLine::countByte() {
  if (options_.failAfterBytes != 0 &&
      counts_.bytesSent + counts_.bytesReceived >= options_.failAfterBytes) {
    failedHere_ = true;
  }
}

bool FaultLine::writeByte(std::uint8_t byte) {
  if (failed()) return false;
  const std::uint64_t now = clock_.nowUs();
  // Drawn from the sending generator even when the byte faults are limited to receiving. A new
  // hold replaces the end of an earlier one.
  if (chance(send_, options_.holdCtsChance)) {
    ctsHeldUntilUs_ = now + std::uint64_t{options_.holdCtsMs} * 1000u;
    ++counts_.ctsHolds;
  }
  damage(send_, byte, now);
  forwardSent(now);
  // Counts what the caller handed over, so a dropped byte counts and a duplicated one counts once.
  ++counts_.bytesSent;
  countByte();
  return true;
}

// Returns -1 both when nothing is due and when the line has failed. The inner line is read only
// while the queue is empty, so bytes behind a delayed one wait in the inner line; the second copy
// of a duplicate stays queued for the next call.
int FaultLine::readByte() {
  if (failed()) return -1;
  const std::uint64_t now = clock_.nowUs();
  // A run of dropped bytes is read through here, up to a bound so that a read never loops long.
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (!receive_.held.empty()) {
      // Copied before the pop, since the byte is still returned when countByte() makes the line
      // fail on it.
      const Held front = receive_.held.front();
      if (front.dueUs > now) return -1;
      receive_.held.pop_front();
      ++counts_.bytesReceived;
      countByte();
      return front.byte;
    }
    const int byte = inner_->readByte();
    if (byte < 0) return -1;
    damage(receive_, static_cast<std::uint8_t>(byte), now);
  }
  return -1;
}

void FaultLine::forwardSent(std::uint64_t nowUs) {
  // Stops at the first byte that is not yet due. failed() is asked again each time because writing
  // to the inner line may make it fail.
  while (!send_.held.empty() && send_.held.front().dueUs <= nowUs && !failed()) {
    inner_->writeByte(send_.held.front().byte);
    send_.held.pop_front();
  }
}

// Bytes whose delay is over are handed on first, so that the inner line's service sends them.
void FaultLine::service(std::uint64_t nowUs) {
  forwardSent(nowUs);
  inner_->service(nowUs);
}

bool FaultLine::failed() const {
  return failedHere_ || inner_->failed();
}

std::string FaultLine::failure() const {
  if (!failedHere_) return inner_->failure();
  return systemReason(options_.failErrno);
}

std::string FaultLine::describe() const {
  return "fault line " + describeFaultOptions(options_);
}

OpenedLine wrapFaultLine(std::unique_ptr<Line> inner, std::string_view options,
                         const Clock& clock) {
  FaultOptions parsed;
  // Tested before the options are parsed, since FaultLine uses its inner line without checking it.
  if (inner == nullptr) return Failure{"fault: no line to wrap"};
  if (const Status<void> understood = parseFaultOptions(options, parsed); !understood) {
    return Failure{"fault: " + understood.reason()};
  }
  return std::unique_ptr<Line>(std::make_unique<FaultLine>(std::move(inner), parsed, clock));
}

// In "fault:delay=0.01:50:sim" the colon before 50 is passed over and the one before "sim" ends
// the options. Empty options are accepted, as in "fault::sim"; a colon at the very end names no
// inner wiring. Both outputs are written only on success.
bool splitFaultWiring(std::string_view value, std::string& options, std::string& inner) {
  constexpr std::string_view kPrefix = "fault:";
  if (value.substr(0, kPrefix.size()) != kPrefix) return false;
  const std::string_view rest = value.substr(kPrefix.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != ':') continue;
    const bool digitFollows =
        i + 1 < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i + 1])) != 0;
    if (digitFollows) continue;
    if (i + 1 >= rest.size()) return false;
    options.assign(rest.substr(0, i));
    inner.assign(rest.substr(i + 1));
    return true;
  }
  return false;
}

}  // namespace kvr7
