// Readable records of what the simulated programmer sees on its line.
//
// LineTrace writes every byte in both directions with a time stamp, one line per burst of at
// most 16 bytes of one direction, and the changes of the line (speeds, flow, power) between them:
//
//   +0.000000 PC speed 38400
//   +0.012345 PC> 50 47 30 2C 37 46 46 46 2C 30 0D 0A              |PG0,7FFF,0..|
//   +0.012660 PC< 30 30 3A 37 46 33 41 0D 0A                       |00:7F3A..|
//
// "PC>" are bytes from the PC to the programmer, "PC<" bytes from the programmer to the PC; the
// time is seconds since the trace began.  A burst ends at a line feed, after 16 bytes, when the
// direction changes, at an event and when the line has been quiet for kBurstGapUs.  Every finished
// line is flushed, so a trace can be read while the simulator runs.  The form is the one of the
// PC programs' own line trace, so that one reader takes both.
//
// CommandLog writes one line per command line the programmer received, as it came (CR LF
// removed, bytes outside printable ASCII as \xHH).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kvr7::sim {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// Creates (or empties) path for writing; nullptr and error = "<path>: <reason>" when it cannot.
OwnedFile createRecordFile(const std::string& path, std::string& error);

enum class TraceDirection { FromPc, ToPc };

class LineTrace {
 public:
  static constexpr std::size_t kBytesPerLine = 16;
  static constexpr std::uint64_t kBurstGapUs = 2'000;

  // Time stamps count from startUs.
  LineTrace(OwnedFile out, std::uint64_t startUs) : out_(std::move(out)), startUs_(startUs) {}
  ~LineTrace() { endLine(); }
  LineTrace(const LineTrace&) = delete;
  LineTrace& operator=(const LineTrace&) = delete;

  void bytes(TraceDirection direction, std::string_view data, std::uint64_t nowUs);
  // A change of the line, written on a line of its own ("PC speed 9600").
  void event(std::string_view text, std::uint64_t nowUs);
  // Writes the burst in progress, if any, and flushes.
  void endLine();

 private:
  void stamp(std::uint64_t nowUs);

  OwnedFile out_;
  std::uint64_t startUs_;
  std::string hex_, text_;
  std::size_t count_ = 0;
  TraceDirection direction_ = TraceDirection::FromPc;
  std::uint64_t lineUs_ = 0, lastByteUs_ = 0;
};

class CommandLog {
 public:
  explicit CommandLog(OwnedFile out) : out_(std::move(out)) {}
  void command(std::string_view line);

 private:
  OwnedFile out_;
};

}  // namespace kvr7::sim
