// Where kvr7 finds its installed data files (KVR7.DEV, KVR7.HLP) when neither the current
// directory nor PATH holds them: share/kvr7 beside the directory of the running program, so that
// an install under any prefix, a relocated copy and a package each find their own data.  The
// build tree is laid out the same way (build/bin beside build/share/kvr7).  POSIX:
// posix/data_directory_posix.cpp; Windows: windows/data_directory_windows.cpp (where
// "C:\kvr7\bin\kvr7c.exe" gives "C:\kvr7\share\kvr7", found through GetModuleFileNameW).
#pragma once

#include <string>
#include <string_view>

namespace kvr7 {

// "/opt/kvr7/bin/kvr7" gives "/opt/kvr7/share/kvr7"; "" when the path has no directory to go up
// from.
std::string dataDirectoryBeside(std::string_view programPath);

// The data directory of the running program (through /proc/self/exe, so that a symbolic link to
// the program finds the data of the install it points into); "" when it cannot be told.
std::string installedDataDirectory();

}  // namespace kvr7
