// Text at the boundary of the Windows API: inside, host strings (paths, environment strings,
// command lines) are UTF-8 on every system; the wide (UTF-16) calls get and give them converted
// here.  Text that is not valid UTF-8 or UTF-16 has its bad pieces replaced (U+FFFD), never cut.
#pragma once

#include <string>
#include <string_view>

namespace kvr7 {

std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(std::wstring_view wide);

// The system's own words for a Windows error code (FormatMessageW), without the trailing full
// stop and line end: "Access is denied".  "error N" when the system has no text for it.
std::string windowsErrorText(unsigned long code);

// The errno value (<cerrno>) that stands for a Windows error code in the interfaces shared with
// POSIX (host files, byte channels): ENOENT for a file or path not found, EACCES for access
// denied, EBUSY for a sharing violation, EAGAIN for I/O still pending, ... and EIO for the rest.
int errnoFromWindowsError(unsigned long code);

}  // namespace kvr7
