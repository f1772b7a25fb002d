// The data directory on Windows: share\kvr7 beside the directory of the running program, so that
// an unzipped tree (bin\kvr7c.exe beside share\kvr7\KVR7.DEV) and the build tree
// (build-windows\bin beside build-windows\share\kvr7) each find their own data.
#include <windows.h>

#include "platform/base/windows/wide_text.h"
#include "platform/dos/host_paths.h"
#include "screen/data_directory.h"

namespace kvr7 {
namespace {

// Where the last separator before `end` is, or npos.
std::size_t separatorBefore(std::string_view path, std::size_t end) {
  while (end > 0) {
    --end;
    if (host_paths::isSeparator(path[end])) return end;
  }
  return std::string_view::npos;
}

}  // namespace

// "C:\kvr7\bin\kvr7c.exe" gives "C:\kvr7\share\kvr7"; either slash; "" for a path that is not
// absolute or a program in the root of its drive.
std::string dataDirectoryBeside(std::string_view programPath) {
  const std::size_t root = host_paths::rootLength(programPath);
  if (root == 0) return "";
  const std::size_t programSeparator = separatorBefore(programPath, programPath.size());
  if (programSeparator == std::string_view::npos || programSeparator + 1 <= root) return "";
  const std::size_t binSeparator = separatorBefore(programPath, programSeparator);
  if (binSeparator == std::string_view::npos || binSeparator + 1 < root) return "";
  return std::string(programPath.substr(0, binSeparator)) + "\\share\\kvr7";
}

std::string installedDataDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);  // cut short: ask again with room
  }
  return dataDirectoryBeside(utf8FromWide(path));
}

}  // namespace kvr7
