/*
 * Lets mkdtemp choose the name and create the directory in one step, so concurrent runs get
 * separate ones.
 */
#include <stdlib.h>

#include "tests/support/temp_directory.h"

namespace kvr7::support {

std::filesystem::path makeUniqueDirectory(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's, so pattern then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace kvr7::support
