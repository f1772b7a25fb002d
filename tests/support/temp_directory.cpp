/*
 * Ties a directory to an object's life: made on construction, removed recursively on destruction,
 * with files reached by names relative to path.
 */
#include "tests/support/temp_directory.h"

#include <gtest/gtest.h>

#include "tests/support/file_contents.h"

namespace kvr7::support {

TempDirectory::TempDirectory(const std::string& prefix) : path(makeUniqueDirectory(prefix)) {
  // ADD_FAILURE does not stop the test, so the object lives on with an empty path.
  if (path.empty())
    ADD_FAILURE() << "could not make a temporary directory named " << prefix << "_*";
}

TempDirectory::~TempDirectory() {
  // With an error_code, a failed removal is not thrown out of the destructor, which would end the
  // program.
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

void TempDirectory::write(const std::string& name, const std::string& bytes) const {
  std::error_code ignored;
  std::filesystem::create_directories((path / name).parent_path(), ignored);
  writeFile(path / name, bytes);
}

std::string TempDirectory::read(const std::string& name) const {
  return readFile(path / name);
}

bool TempDirectory::exists(const std::string& name) const {
  return std::filesystem::exists(path / name);
}

}  // namespace kvr7::support
