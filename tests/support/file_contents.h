// Whole files for tests: what a program wrote, read back in one piece, files written for it to
// find, and what a directory holds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kvr7::support {

// The bytes of the file at path, untranslated; "" when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Makes the file at path hold exactly bytes (untranslated), creating or truncating it.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The names of the entries in directory, sorted: a save leaves no file of its own behind.
std::vector<std::string> namesIn(const std::filesystem::path& directory);

}  // namespace kvr7::support
