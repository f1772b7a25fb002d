/*
 * Moves whole files through binary streams and lists directories by bare entry name.
 */
#include "tests/support/file_contents.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace kvr7::support {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream is flushed and closed when this statement ends, so a readFile right after
  // it sees the bytes.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> namesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order; sorting makes the result comparable with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kvr7::support
