// The console report of Google Benchmark, keeping each benchmark's bytes per second for a closing
// table of ratios measured in the same run: the median when the runs are repeated, else the one
// run; a benchmark that failed is left out.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kvr7 {

class SpeedReporter : public benchmark::ConsoleReporter {
 public:
  struct Speed {
    std::string name;
    double bytesPerSecond;
  };

  // Colours only on a terminal: a report piped into a file stays plain text.
  SpeedReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const auto found = run.counters.find("bytes_per_second");
      if (found != run.counters.end()) record(run.run_name.str(), found->second.value);
    }
  }

 protected:
  const std::vector<Speed>& speeds() const { return speeds_; }
  // The speed of the benchmark name, or 0 when it was not run.
  double speedOf(const std::string& name) const {
    for (const Speed& s : speeds_) {
      if (s.name == name) return s.bytesPerSecond;
    }
    return 0;
  }

 private:
  void record(const std::string& name, double bytesPerSecond) {
    for (Speed& s : speeds_) {
      if (s.name == name) {
        s.bytesPerSecond = bytesPerSecond;
        return;
      }
    }
    speeds_.push_back({name, bytesPerSecond});
  }
  std::vector<Speed> speeds_;
};

}  // namespace kvr7
