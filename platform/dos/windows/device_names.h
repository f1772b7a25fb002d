// The names Windows keeps for its devices in every directory.
#pragma once

#include <string_view>

namespace kvr7 {

// True for a name that opens a device wherever it stands ("CON", "PRN", "AUX", "NUL", "COM0" to
// "COM9", "LPT0" to "LPT9", "CONIN$", "CONOUT$"), with any extension ("aux.hex") and in any case:
// the part before the first dot (or colon), its trailing spaces left out, is one of them.
bool isDeviceName(std::string_view name);

}  // namespace kvr7
