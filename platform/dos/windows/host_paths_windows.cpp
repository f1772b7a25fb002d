// Host paths on Windows: a drive ("C:\"), a share ("\\server\share\") or a long-path prefix
// ("\\?\C:\") as the root, '\' or '/' between the parts, names that do not tell case.
#include <windows.h>

#include <algorithm>

#include "platform/base/windows/wide_text.h"
#include "platform/dos/host_paths.h"

namespace kvr7::host_paths {
namespace {

bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Where the part that starts at `from` ends: at the next separator or at the end of path.
std::size_t endOfPart(std::string_view path, std::size_t from) {
  while (from < path.size() && !isSeparator(path[from])) ++from;
  return from;
}

// The root "server\share\" of a share, its server starting at `from`: the length up to and with
// the separator after the share, 0 when either name is missing.
std::size_t shareRootEnd(std::string_view path, std::size_t from) {
  const std::size_t serverEnd = endOfPart(path, from);
  if (serverEnd == from || serverEnd >= path.size()) return 0;
  const std::size_t shareEnd = endOfPart(path, serverEnd + 1);
  if (shareEnd == serverEnd + 1) return 0;
  return std::min(shareEnd + 1, path.size());
}

std::wstring comparable(std::string_view text) {
  std::wstring wide = wideFromUtf8(text);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

}  // namespace

char separator() {
  return '\\';
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

std::size_t rootLength(std::string_view path) {
  if (path.size() >= 3 && isLetter(path[0]) && path[1] == ':' && isSeparator(path[2])) return 3;
  if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1])) return 0;
  // "\\?\" and "\\.\" lead a path the system takes as it is: a drive, UNC\server\share or a
  // volume follows.
  if ((path[2] == '?' || path[2] == '.') && path.size() >= 4 && isSeparator(path[3])) {
    const std::string_view rest = path.substr(4);
    if (rest.size() >= 3 && isLetter(rest[0]) && rest[1] == ':' && isSeparator(rest[2])) return 7;
    if (rest.size() >= 4 && (rest.substr(0, 3) == "UNC" || rest.substr(0, 3) == "unc") &&
        isSeparator(rest[3])) {
      return shareRootEnd(path, 8);
    }
    const std::size_t end = endOfPart(path, 4);
    return end == 4 ? 0 : std::min(end + 1, path.size());
  }
  return shareRootEnd(path, 2);
}

std::string normalized(std::string path) {
  // A "\\?\" path is taken literally by the system: its slashes are no separators.
  if (path.rfind("\\\\?\\", 0) != 0) std::replace(path.begin(), path.end(), '/', '\\');
  const std::size_t keep = std::max<std::size_t>(1, rootLength(path));
  while (path.size() > keep && isSeparator(path.back())) path.pop_back();
  return path;
}

bool beginsWith(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  const std::wstring head = comparable(path.substr(0, prefix.size()));
  const std::wstring want = comparable(prefix);
  return CompareStringOrdinal(head.data(), static_cast<int>(head.size()), want.data(),
                              static_cast<int>(want.size()), TRUE) == CSTR_EQUAL;
}

PathList pathListForm(std::string_view) {
  return {false, ';'};
}

}  // namespace kvr7::host_paths
