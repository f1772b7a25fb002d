// A fresh directory under the system's temporary directory for one test, removed with all it
// holds when the test is done with it.
#pragma once

#include <filesystem>
#include <string>

namespace kvr7::support {

class TempDirectory {
 public:
  // The directory's name starts with prefix; a directory that cannot be made fails the test and
  // leaves path empty.
  explicit TempDirectory(const std::string& prefix = "kvr7_test");
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  // Writes the file name (relative to the directory, folders made as needed) with bytes.
  void write(const std::string& name, const std::string& bytes) const;
  // The bytes of the file name; "" when it cannot be read.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

  std::filesystem::path path;
};

// Makes a directory of a new name starting with prefix under the system's temporary directory,
// readable by its owner only where the system has such modes; empty when none could be made.
// One for each system (temp_directory_posix.cpp, temp_directory_windows.cpp).
std::filesystem::path makeUniqueDirectory(const std::string& prefix);

}  // namespace kvr7::support
