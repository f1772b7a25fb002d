// The code page 932 conversions of every output path, sjis() and utf8FromSjis(), through the
// table, side by side with the same conversions through glibc's iconv as they were done before
// (one conversion descriptor opened and closed per call, a character it refuses marked and
// skipped).  Each text is converted both ways and must give the same bytes; the closing table
// gives the table's speed as a ratio to iconv's on the same text (bench/README.md).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/speed_reporter.h"
#include "platform/base/text.h"

namespace kvr7 {
namespace {

// The conversion through iconv, as the programs did it: UTF-8 to CP932 with "?" for a character
// CP932 lacks, CP932 to UTF-8 with U+FFFD for a byte sequence that is not CP932.
std::string iconvConvert(const char* to, const char* from, std::string_view in,
                         std::string_view mark, bool toCp932) {
  std::string out;
  out.reserve(in.size() * 3 / 2);
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  char buffer[256];
  while (!in.empty()) {
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    int stop = 0;
    while (srcLeft > 0) {
      char* dst = buffer;
      std::size_t dstLeft = sizeof buffer;
      const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      stop = errno;
      break;
    }
    in.remove_prefix(in.size() - srcLeft);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (stop == 0 || in.empty()) break;
    out.append(mark);
    const auto b = static_cast<unsigned char>(in[0]);
    std::size_t skip = 1;
    if (toCp932) {
      skip = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 1;
    } else if (isSjisLeadByte(b) && in.size() >= 2) {
      const auto t = static_cast<unsigned char>(in[1]);
      skip = t >= 0x40 && t <= 0xFC && t != 0x7F ? 2 : 1;
    }
    in.remove_prefix(skip < in.size() ? skip : in.size());
  }
  iconv_close(cd);
  return out;
}

std::string iconvSjis(std::string_view utf8) {
  return iconvConvert("CP932", "UTF-8", utf8, "?", true);
}

std::string iconvUtf8FromSjis(std::string_view cp932) {
  return iconvConvert("UTF-8", "CP932", cp932, "\xEF\xBF\xBD", false);
}

struct Text {
  const char* name;
  std::string utf8;
};

std::string repeated(std::string_view piece, std::size_t bytes) {
  std::string s;
  while (s.size() < bytes) s.append(piece);
  return s;
}

// A report line, a dialog row, and a help page's worth of mixed text.
std::vector<Text> texts() {
  return {
      {"report", "  通信エラ－が発生しました (COM1)\n"},
      {"dialog", "┌─ ファイル名を入力してください ─┐ ｱｲｳ KVR7.DEV"},
      {"page", repeated("デバイスを選択し、Enter キーを押してください。 Load = 0x1FFFF ", 8192)},
  };
}

void countBytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

template <typename Convert>
void convertEach(benchmark::State& state, const std::string& in, const std::string& expected,
                 Convert convert) {
  if (convert(in) != expected) {
    state.SkipWithError("the table and iconv give different bytes");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(convert(in));
  countBytes(state, in.size());
}

void registerBenchmarks() {
  for (const Text& t : texts()) {
    const std::string cp932 = iconvSjis(t.utf8);
    const std::string name(t.name);
    benchmark::RegisterBenchmark(("sjis/" + name + "/table").c_str(), [t, cp932](auto& state) {
      convertEach(state, t.utf8, cp932, [](const std::string& s) { return sjis(s); });
    });
    benchmark::RegisterBenchmark(("sjis/" + name + "/iconv").c_str(), [t, cp932](auto& state) {
      convertEach(state, t.utf8, cp932, [](const std::string& s) { return iconvSjis(s); });
    });
    benchmark::RegisterBenchmark(
        ("utf8FromSjis/" + name + "/table").c_str(), [t, cp932](auto& state) {
          convertEach(state, cp932, t.utf8, [](const std::string& s) { return utf8FromSjis(s); });
        });
    benchmark::RegisterBenchmark(("utf8FromSjis/" + name + "/iconv").c_str(), [t,
                                                                               cp932](auto& state) {
      convertEach(state, cp932, t.utf8, [](const std::string& s) { return iconvUtf8FromSjis(s); });
    });
  }
}

// The console report, followed by each table conversion's speed as a ratio to iconv's.
class RatioReporter final : public SpeedReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nMiB/s through the table and through iconv, and the table's ratio to iconv:\n");
    for (const Speed& s : speeds()) {
      const std::size_t cut = s.name.rfind("/table");
      if (cut == std::string::npos) continue;
      const double iconv = speedOf(s.name.substr(0, cut) + "/iconv");
      std::printf("  %-22s %9.2f %9.2f   x%.1f\n", s.name.substr(0, cut).c_str(),
                  s.bytesPerSecond / (1024.0 * 1024.0), iconv / (1024.0 * 1024.0),
                  iconv > 0 ? s.bytesPerSecond / iconv : 0.0);
    }
  }
};

}  // namespace
}  // namespace kvr7

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kvr7::registerBenchmarks();
  kvr7::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
