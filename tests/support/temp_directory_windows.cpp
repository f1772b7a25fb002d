#include <windows.h>

#include <random>
#include <string>

#include "tests/support/temp_directory.h"

namespace kvr7::support {

// The name is the prefix, the process and a random part; CreateDirectoryW fails on a name that
// is there already, so a clash only costs another try.
std::filesystem::path makeUniqueDirectory(const std::string& prefix) {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return {};
  std::random_device seed;
  std::mt19937 random(seed());
  const std::wstring widePrefix(prefix.begin(), prefix.end());  // the prefixes are ASCII
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = std::wstring(temp) + widePrefix + L"_" +
                              std::to_wstring(GetCurrentProcessId()) + L"_" +
                              std::to_wstring(random() % 1000000);
    if (CreateDirectoryW(name.c_str(), nullptr)) return std::filesystem::path(name);
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

}  // namespace kvr7::support
