/*
 * Finds the data directory from the running program's own path, two levels up: /usr/local/bin/kvr7
 * gives /usr/local/share/kvr7. An empty string means no answer.
 */
#include "screen/data_directory.h"

#include <unistd.h>

#include <climits>

namespace kvr7 {

std::string dataDirectoryBeside(std::string_view programPath) {
  if (programPath.empty() || programPath.front() != '/') return "";
  const std::size_t programSlash = programPath.rfind('/');
  const std::string_view programDirectory = programPath.substr(0, programSlash);  // ".../bin"
  const std::size_t binSlash = programDirectory.rfind('/');
  if (binSlash == std::string_view::npos) return "";  // the program lies in the root itself
  return std::string(programDirectory.substr(0, binSlash)) + "/share/kvr7";
}

std::string installedDataDirectory() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminator, and a result that fills the buffer may be cut off, so it counts
  // as failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return "";
  return dataDirectoryBeside(std::string_view(path, static_cast<std::size_t>(n)));
}

}  // namespace kvr7
