// The help viewer: a page of KVR7.HLP, a text file of numbered topics ("#n" starts topic n),
// shown in the help window until the user closes it.
#pragma once

#include <string>
#include <vector>

#include "screen/frame.h"

namespace kvr7 {

// Rows 1 to 10 of the help window hold text.
inline constexpr std::size_t kHelpRows = 10;

// The lines of a topic read from an open KVR7.HLP (line ends removed), at most kHelpRows of
// them.  A topic the file lacks gives no lines.
std::vector<std::string> readHelpTopic(DosFile& file, int topic);

void showHelp(Frame& frame, int topic);

}  // namespace kvr7
