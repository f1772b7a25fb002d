// The form of the host's paths, where the two systems differ: the separator, what makes a path
// absolute, whether names tell case, and how PATH lists its directories.  Text only: nothing here
// asks the file system.  POSIX: posix/host_paths_posix.cpp ("/usr/share/kvr7"); Windows:
// windows/host_paths_windows.cpp ("C:\kvr7\share\kvr7", "\\server\share\kvr7", either slash).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvr7::host_paths {

// The separator the host's paths are written with ('/', or '\' on Windows).
char separator();
// True for a character that separates the parts of a host path ('/', or '\' and '/' on Windows).
bool isSeparator(char c);

// How many leading characters make the root of an absolute path ("/" 1; "C:\" 3; "\\srv\share\"
// up to and with the separator after the share), 0 for a path that is not absolute (Windows:
// also "C:work" and "\work", which lean on a current drive or directory).
std::size_t rootLength(std::string_view path);
inline bool isAbsolute(std::string_view path) {
  return rootLength(path) > 0;
}

// A directory as the environment gives it, in the host's own form: the host's separators
// (Windows writes "D:/work" as "D:\work") and no trailing separator but the root's.
std::string normalized(std::string path);

// True when path begins with prefix, as the host's file system compares names: byte for byte on
// POSIX; on Windows letters of either case and both separators alike.
bool beginsWith(std::string_view path, std::string_view prefix);

// How PATH lists its directories: host directories separated by ':' on POSIX, unless the list has
// a ';' or a '\' (a DOS PATH such as "C:\BIN;D:\TOOLS", whose directories are DOS paths); on
// Windows always host directories separated by ';'.
struct PathList {
  bool dosDirectories = false;
  char separator = ':';
};
PathList pathListForm(std::string_view list);

}  // namespace kvr7::host_paths
