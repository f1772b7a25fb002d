// Whole files for tests: what a program wrote, read back in one piece, and files written for it
// to find.
#pragma once

#include <filesystem>
#include <string>

namespace kvr7::support {

// The bytes of the file at path, untranslated; "" when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Makes the file at path hold exactly bytes (untranslated), creating or truncating it.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace kvr7::support
