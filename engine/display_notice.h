// The notice a display shows instead of the screen while it is smaller than 80x25.
#pragma once

#include <string>

namespace kvr7 {

// The notice for a display of height rows by width columns, UTF-8, in Japanese and English.
std::string tooSmallNotice(int height, int width);

}  // namespace kvr7
