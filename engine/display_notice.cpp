/*
 * Builds the notice with the width first: height 20 and width 60 read as 60x20.
 */
#include "engine/display_notice.h"

namespace kvr7 {

std::string tooSmallNotice(int height, int width) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return "端末が小さすぎます (" + size + ")。80x25 以上にしてください。 The terminal is " + size +
         "; kvr7 needs at least 80x25. Please make the window larger.";
}

}  // namespace kvr7
