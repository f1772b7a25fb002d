// Host paths on POSIX: one root, '/' between the parts, names that tell case.
#include "platform/dos/host_paths.h"

namespace kvr7::host_paths {

char separator() {
  return '/';
}

bool isSeparator(char c) {
  return c == '/';
}

std::size_t rootLength(std::string_view path) {
  return !path.empty() && path.front() == '/' ? 1 : 0;
}

std::string normalized(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool beginsWith(std::string_view path, std::string_view prefix) {
  return path.substr(0, prefix.size()) == prefix;
}

PathList pathListForm(std::string_view list) {
  const bool dos =
      list.find(';') != std::string_view::npos || list.find('\\') != std::string_view::npos;
  return {dos, dos ? ';' : ':'};
}

}  // namespace kvr7::host_paths
