#include "platform/lines/trace_line.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/base/stream_file.h"
#include "platform/clock/clock.h"
#include "platform/clock/local_time.h"
#include "platform/lines/fd_line.h"

namespace kvr7 {
namespace {

// The seconds since 1970-01-01 00:00 of a calendar time read as if it were UTC (the days from
// the civil date as in the proleptic Gregorian calendar).
std::int64_t secondsOfCivilTime(const std::tm& t) {
  const std::int64_t month = t.tm_mon + 1;
  const std::int64_t year = t.tm_year + 1900 - (month <= 2 ? 1 : 0);
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + t.tm_mday - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const std::int64_t days = era * 146097 + dayOfEra - 719468;
  return days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

std::uint64_t readClock(const Clock* clock) {
  return clock != nullptr ? clock->nowUs() : monotonicUs();
}

// "50 47 30", padded to the width of a full burst, then "  |PG0|".
std::string burstText(const char* direction, const std::vector<std::uint8_t>& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex, text;
  for (const std::uint8_t b : bytes) {
    if (!hex.empty()) hex.push_back(' ');
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 0x0F]);
    text.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.');
  }
  // A full burst takes 16 * 3 - 1 = 47 characters, two digits a byte with spaces between. A 3-byte
  // burst has 8 and gets 39 spaces, which keeps the text column aligned.
  hex.resize(TraceLine::kBurstMax * 3 - 1, ' ');
  return std::string(direction) + " " + hex + "  |" + text + "|";
}

const char* onOff(bool on) {
  return on ? "on" : "off";
}

}  // namespace

// The clock is kept as a bare pointer and must outlive this object. The head goes out at time
// zero, as "+0.000000 trace of ...".
TraceLine::TraceLine(std::unique_ptr<Line> inner, std::FILE* out, const Clock* clock,
                     const std::string& head, std::string path, Complaint complain)
    : inner_(std::move(inner)),
      out_(out),
      path_(std::move(path)),
      complain_(std::move(complain)),
      clock_(clock),
      startUs_(readClock(clock)) {
  writeLine(0, head);
}

// Members are destroyed after this body, so the inner line can still be asked about its failure.
// The file is closed last because both calls before it may write.
TraceLine::~TraceLine() {
  endBurst();
  noteFailure();
  if (out_ != nullptr) std::fclose(out_);
}

void TraceLine::setBaud(std::uint32_t baud) {
  inner_->setBaud(baud);
  // A repeated speed is passed on but not traced. baud_ starts empty, so the first speed set makes
  // a line whatever it is.
  if (baud_ == baud) return;
  baud_ = baud;
  writeEvent("speed " + std::to_string(baud));
}

void TraceLine::setModemControl(bool dtr, bool rts) {
  inner_->setModemControl(dtr, rts);
  // The stored states start empty and differ from both values: a first call with (true, false)
  // writes "DTR on RTS off" on one line, and the same call again writes nothing.
  std::string changes;
  if (dtr_ != dtr) changes += std::string("DTR ") + onOff(dtr);
  if (rts_ != rts) changes += std::string(changes.empty() ? "" : " ") + "RTS " + onOff(rts);
  dtr_ = dtr;
  rts_ = rts;
  if (!changes.empty()) writeEvent(changes);
}

// Only the far end's own CTS is traced: the line holding the PC back while its own transmit
// queue or pace is ahead is no signal on the wire.
bool TraceLine::cts() {
  const bool clear = inner_->cts();
  const bool raised = inner_->peerCts();
  // CTS is sampled only when the caller asks, so the time written is that of the call that noticed
  // the change, and a pulse between two calls leaves no line.
  if (cts_ != raised) {
    cts_ = raised;
    writeEvent(std::string("CTS ") + onOff(raised));
  }
  noteFailure();
  return clear;
}

bool TraceLine::writeByte(std::uint8_t byte) {
  const bool taken = inner_->writeByte(byte);
  if (taken) record(Direction::sent, byte);
  noteFailure();
  return taken;
}

int TraceLine::readByte() {
  const int byte = inner_->readByte();
  if (byte >= 0) record(Direction::received, static_cast<std::uint8_t>(byte));
  noteFailure();
  return byte;
}

void TraceLine::service(std::uint64_t nowUs) {
  inner_->service(nowUs);
  // A burst that has gone quiet is written now rather than when the next byte comes.
  if (!burst_.empty() && elapsedUs() - burstLastUs_ > kBurstGapUs) endBurst();
  noteFailure();
}

std::uint64_t TraceLine::elapsedUs() const {
  const std::uint64_t now = readClock(clock_);
  // A clock reading before the start counts as zero, as the unsigned difference would wrap to a
  // huge time.
  return now > startUs_ ? now - startUs_ : 0;
}

void TraceLine::record(Direction direction, std::uint8_t byte) {
  const std::uint64_t now = elapsedUs();
  // Decided before the byte is added, so it lands in the right burst. For bytes sent at 100, 1100
  // and 3200 us the second joins the first (gap 1000) and the third starts a new burst (gap 2100).
  if (!burst_.empty() && (direction != burstDirection_ || now - burstLastUs_ > kBurstGapUs)) {
    endBurst();
  }
  if (burst_.empty()) {
    burstDirection_ = direction;
    burstStartUs_ = now;
  }
  burst_.push_back(byte);
  burstLastUs_ = now;
  // A line feed belongs to the burst it ends.
  if (byte == '\n' || burst_.size() >= kBurstMax) endBurst();
}

void TraceLine::endBurst() {
  if (burst_.empty()) return;
  writeLine(burstStartUs_, burstText(burstDirection_ == Direction::sent ? "PC>" : "PC<", burst_));
  burst_.clear();
}

// A signal change or failure ends the burst before it, so the trace stays in time order.
void TraceLine::writeEvent(const std::string& text) {
  endBurst();
  writeLine(elapsedUs(), text);
}

void TraceLine::writeLine(std::uint64_t atUs, const std::string& text) {
  if (out_ == nullptr || outFailed_) return;
  const int written =
      std::fprintf(out_, "+%llu.%06llu %s\n", static_cast<unsigned long long>(atUs / 1000000u),
                   static_cast<unsigned long long>(atUs % 1000000u), text.c_str());
  // A trace that cannot be written (a full disk) is given up, said once; the line goes on.
  if (written >= 0 && std::fflush(out_) == 0) return;
  const int err = errno;
  // Set before the complaint is made, so nothing more is written and the complaint comes only
  // once.
  outFailed_ = true;
  if (complain_) complain_(path_ + ": " + systemReason(err) + "; the trace stops here");
}

bool TraceLine::reopen() {
  if (!inner_->failed()) return true;
  const bool works = inner_->reopen();
  writeEvent(works ? std::string("line opened again")
                   : "line not opened again: " + inner_->failure());
  // A new failure of the line opened again is traced as well.
  if (works) failureNoted_ = false;
  return works;
}

void TraceLine::noteFailure() {
  if (failureNoted_ || !inner_->failed()) return;
  // Set before writing, so that the failure gets one line however many later calls see it.
  failureNoted_ = true;
  writeEvent("line failed: " + inner_->failure());
}

// Worked out here: not every C library's %z gives the offset as +hhmm (Windows' names the zone).
std::string utcOffset(const std::tm& local, std::time_t moment) {
  const std::int64_t offsetS = secondsOfCivilTime(local) - static_cast<std::int64_t>(moment);
  const std::int64_t offsetMin = (offsetS < 0 ? -offsetS : offsetS) / 60;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d%02d", offsetS < 0 ? '-' : '+',
                static_cast<int>(offsetMin / 60 % 100), static_cast<int>(offsetMin % 60));
  return text;
}

std::string traceHead(const std::string& label, std::time_t began) {
  std::tm local{};
  std::string when;
  if (localTimeOf(began, local)) {
    char day[32] = "";
    std::strftime(day, sizeof day, "%Y-%m-%d %H:%M:%S", &local);
    when = std::string(day) + " " + utcOffset(local, began);
  }
  return "trace of " + label + ", 8N1, begun " + when;
}

OpenedLine openTraceLine(std::unique_ptr<Line> inner, const std::string& path, const Clock* clock,
                         const std::string& label, TraceLine::Complaint complain) {
  std::FILE* out = createStreamFile(path);
  if (out == nullptr) return Failure{path + ": " + systemReason(errno)};
  return std::unique_ptr<Line>(std::make_unique<TraceLine>(std::move(inner), out, clock,
                                                           traceHead(label, std::time(nullptr)),
                                                           path, std::move(complain)));
}

}  // namespace kvr7
