// The file selector's directory searches in a full directory, side by side: every entry looked
// up (as the list was built before) against the searches the list makes now (directories only,
// then files up to what the table holds), and the device screen's search for KVR7.DEV in it.
//   file_list_search [FILES] [RUNS]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/environment.h"
#include "platform/dos/dos.h"

namespace {

double medianMs(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 21;
  char pattern[] = "/tmp/kvr7_file_list_XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  for (const char* sub : {"SUB1", "SUB2", "SUB3"}) std::filesystem::create_directory(dir / sub);
  for (int i = 0; i < files; ++i)
    std::ofstream(dir / ("F" + std::to_string(10000 + i) + ".HEX")) << "x";

  kvr7::FakeEnvironment env({"KVR7_DRIVES=C=" + dir.string()});
  kvr7::Dos dos(env, "");
  dos.setCurrentDrive('C');
  using Kinds = kvr7::SearchFilter::Kinds;
  const double everything = medianMs(runs, [&] {
    dos.listDirectory("C:\\*.*");
    dos.listDirectory("C:\\*.HEX");
  });
  const std::uint64_t lookupsBefore = dos.searchLookups();
  const double selector = medianMs(runs, [&] {
    dos.listDirectory("C:\\*.*", nullptr, {Kinds::Directories, 101});
    dos.listDirectory("C:\\*.HEX", nullptr, {Kinds::Files, 97});
  });
  const double lookups = static_cast<double>(dos.searchLookups() - lookupsBefore) / runs;
  const double devSearch = medianMs(runs, [&] { dos.searchFile("KVR7.DEV"); });

  std::printf("directory of %d files and 3 subdirectories, median of %d runs\n", files, runs);
  std::printf("  both searches, every entry looked up:   %8.2f ms\n", everything);
  std::printf("  both searches as the file list asks:    %8.2f ms  (%.1f lookups; ratio %.3f)\n",
              selector, lookups, selector / everything);
  std::printf("  KVR7.DEV searched for in it (per key before): %8.2f ms\n", devSearch);
  std::filesystem::remove_all(dir);
  return 0;
}
