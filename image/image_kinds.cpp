/*
 * Looks up a kind letter in kImageKinds; without a match *kind keeps its value.
 */
#include "image/image_kinds.h"

#include <cctype>

namespace kvr7 {

bool imageKindFromLetter(char letter, ImageKind* kind) {
  // toupper is undefined for negative char values, hence the cast.
  const int upper = std::toupper(static_cast<unsigned char>(letter));
  for (const ImageKindInfo& info : kImageKinds) {
    if (info.letter == upper) {
      *kind = info.kind;
      return true;
    }
  }
  return false;
}

}  // namespace kvr7
