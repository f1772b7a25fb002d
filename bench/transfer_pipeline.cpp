// Throughput of the whole in-process transfer pipeline: DOS file, link driver, UART model and the
// simulated programmer on instant timing, all on a virtual clock, so the figures are the PC
// side's own work per image byte.
//
// A 512 KB pattern is put into the simulator's buffer RAM and saved once as Intel HEX, Motorola S
// and binary files into a fresh temporary directory; the load benchmarks read those files back
// and the save benchmarks write them again.  Every benchmark reports the image bytes per second
// (bytes_per_second) and the file bytes per second (file_bytes); at the end a table gives each
// kind's speed as a ratio to the binary load of the same program, all measured in this one run.
//
//   transfer_pipeline [--benchmark_filter=...] [--benchmark_min_time=...]
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/speed_reporter.h"
#include "image/block_transfer.h"
#include "link/serial_port.h"
#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "programmer/sim_line.h"

namespace kvr7 {
namespace {

constexpr std::uint32_t kImageBytes = 512 * 1024;
constexpr std::uint32_t kLastAddress = kImageBytes - 1;

// kvr7c's progress lines, counted and dropped.
class DiscardStream final : public OutputStream {
 public:
  void write(std::string_view text) override { written += text.size(); }
  std::size_t written = 0;
};

struct KindInfo {
  ImageKind kind;
  const char* name;      // in the benchmark name
  const char* fileName;  // in the temporary directory
};

constexpr KindInfo kKinds[] = {
    {ImageKind::IntelHex, "hex", "IMAGE.HEX"},
    {ImageKind::MotorolaS, "s", "IMAGE.S"},
    {ImageKind::Binary, "bin", "IMAGE.BIN"},
};

const char* programLabel(Program program) {
  return program == Program::Kvr7 ? "kvr7" : "kvr7c";
}

std::uint8_t patternByte(std::uint32_t address) {
  return static_cast<std::uint8_t>((address * 13u + 5u) ^ (address >> 9));
}

void fillPattern(std::vector<std::uint8_t>& ram) {
  for (std::uint32_t a = 0; a <= kLastAddress; ++a) ram[a] = patternByte(a);
}

bool holdsPattern(const std::vector<std::uint8_t>& ram) {
  for (std::uint32_t a = 0; a <= kLastAddress; ++a) {
    if (ram[a] != patternByte(a)) return false;
  }
  return true;
}

// A PC whose COM1 is the simulated programmer, and a DOS whose C: drive is the directory.
class Rig {
 public:
  Rig(const std::filesystem::path& directory, Program program)
      : sim_(clock_, instantTiming()), link_(pc_, linkProfile(program)) {
    env_.set("KVR7_DRIVES", "C=" + directory.string());
    dos_ = std::make_unique<Dos>(env_, directory.string());
    pc_.wireCom(1, &sim_);
    link_.port.baseAddress = kCom1Base;
    openSerialPort(link_, 1, 9600);
  }
  ~Rig() {
    closeSerialPort(link_);
    pc_.wireCom(1, nullptr);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  std::vector<std::uint8_t>& bufferRam() { return sim_.programmer().bufferRam(); }
  OutputStream* progress() { return link_.profile.printsTransferProgress ? &progress_ : nullptr; }

  // The result of the transfer, or a DOS error when the file cannot be opened (as 0x8000).
  ResultCode load(ImageKind kind, const std::string& fileName) {
    auto file = dos_->open("C:\\" + fileName, loadFileMode(kind));
    if (!file) return 0x8000;
    return loadImage(link_, kind, *file, 0, progress());
  }
  ResultCode save(ImageKind kind, const std::string& fileName) {
    auto file = dos_->open("C:\\" + fileName, saveFileMode(kind));
    if (!file) return 0x8000;
    return saveImage(link_, kind, *file, 0, kLastAddress, 0, progress());
  }

 private:
  static SimOptions instantTiming() {
    SimOptions options;
    options.timing = SimTiming::Instant;
    return options;
  }

  VirtualClock clock_;
  NoKeyboard keyboard_;
  Pc pc_{clock_, keyboard_};
  SimLine sim_;
  Link link_;
  FakeEnvironment env_;
  std::unique_ptr<Dos> dos_;
  DiscardStream progress_;
};

// The temporary directory with the three image files, made once for the whole run.
struct ImageFiles {
  std::filesystem::path directory;
  std::map<ImageKind, std::uintmax_t> sizes;
  std::string error;  // why the files could not be made; empty when they were
};

ImageFiles makeImageFiles() {
  ImageFiles files;
  char pattern[] = "/tmp/kvr7-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) {
    files.error = "cannot make a temporary directory in /tmp";
    return files;
  }
  files.directory = made;
  Rig rig(files.directory, Program::Kvr7c);
  fillPattern(rig.bufferRam());
  for (const KindInfo& k : kKinds) {
    const ResultCode result = rig.save(k.kind, k.fileName);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(files.directory / k.fileName, ec);
    if (result != result::kOk || ec) {
      char text[96];
      std::snprintf(text, sizeof text, "saving %s to make the test files gave %04X", k.fileName,
                    static_cast<unsigned>(result));
      files.error = text;
      return files;
    }
    files.sizes[k.kind] = size;
  }
  return files;
}

std::string failure(const char* what, ResultCode result) {
  char text[48];
  std::snprintf(text, sizeof text, "%s failed with %04X", what, static_cast<unsigned>(result));
  return text;
}

void countBytes(benchmark::State& state, std::uintmax_t fileSize) {
  const auto iterations = static_cast<std::int64_t>(state.iterations());
  state.SetBytesProcessed(iterations * kImageBytes);
  state.counters["file_bytes"] =
      benchmark::Counter(static_cast<double>(fileSize) * static_cast<double>(iterations),
                         benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}

void benchmarkLoad(benchmark::State& state, const ImageFiles& files, KindInfo k, Program program) {
  if (!files.error.empty()) {
    state.SkipWithError(files.error.c_str());
    return;
  }
  Rig rig(files.directory, program);
  ResultCode result = result::kOk;
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(rig.bufferRam().begin(), rig.bufferRam().end(), std::uint8_t{0xFF});
    state.ResumeTiming();
    result = rig.load(k.kind, k.fileName);
    if (result != result::kOk) break;
  }
  if (result != result::kOk) {
    state.SkipWithError(failure("load", result).c_str());
    return;
  }
  if (!holdsPattern(rig.bufferRam())) {
    state.SkipWithError("the loaded buffer differs from the saved image");
    return;
  }
  countBytes(state, files.sizes.at(k.kind));
}

void benchmarkSave(benchmark::State& state, const ImageFiles& files, KindInfo k, Program program) {
  if (!files.error.empty()) {
    state.SkipWithError(files.error.c_str());
    return;
  }
  Rig rig(files.directory, program);
  fillPattern(rig.bufferRam());
  const std::string fileName = std::string("OUT_") + k.fileName;
  ResultCode result = result::kOk;
  for (auto _ : state) {
    result = rig.save(k.kind, fileName);
    if (result != result::kOk) break;
  }
  if (result != result::kOk) {
    state.SkipWithError(failure("save", result).c_str());
    return;
  }
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(files.directory / fileName, ec);
  if (ec || size != files.sizes.at(k.kind)) {
    state.SkipWithError("the saved file differs in size from the first save");
    return;
  }
  countBytes(state, size);
}

// The console report, followed by the speed of every benchmark as a ratio to the binary load
// of the same program.
class RatioReporter final : public SpeedReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (speeds().empty()) return;
    std::FILE* out = stdout;
    std::fprintf(out, "\nImage MiB/s, and the ratio to the binary load of the same program:\n");
    for (const Speed& s : speeds()) {
      // The binary load with the same program suffix ("/kvr7c"), or 0 when it was not run.
      const double reference = speedOf("load/bin" + s.name.substr(s.name.rfind('/')));
      std::fprintf(out, "  %-28s %8.2f MiB/s", s.name.c_str(),
                   s.bytesPerSecond / (1024.0 * 1024.0));
      if (reference > 0) std::fprintf(out, "   x%.3f", s.bytesPerSecond / reference);
      std::fprintf(out, "\n");
    }
  }
};

void registerBenchmarks(const ImageFiles& files) {
  for (const Program program : {Program::Kvr7c, Program::Kvr7}) {
    for (const KindInfo& k : kKinds) {
      const std::string suffix = std::string(k.name) + "/" + programLabel(program);
      benchmark::RegisterBenchmark(("load/" + suffix).c_str(), [&files, k,
                                                                program](benchmark::State& state) {
        benchmarkLoad(state, files, k, program);
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("save/" + suffix).c_str(), [&files, k,
                                                                program](benchmark::State& state) {
        benchmarkSave(state, files, k, program);
      })->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace
}  // namespace kvr7

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const kvr7::ImageFiles files = kvr7::makeImageFiles();
  if (!files.error.empty()) std::fprintf(stderr, "transfer_pipeline: %s\n", files.error.c_str());
  kvr7::registerBenchmarks(files);
  kvr7::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ignored;
  if (!files.directory.empty()) std::filesystem::remove_all(files.directory, ignored);
  return files.error.empty() ? 0 : 1;
}
