// The F2 screen: loading and saving Intel HEX, Motorola S and binary image files between a disk
// file and the programmer's buffer RAM.
#pragma once

#include <cstdint>
#include <string>

#include "features/feature_state.h"
#include "image/block_transfer.h"
#include "screen/frame.h"

namespace kvr7 {

void fileMenu(Frame& frame, FeatureState& state);
void loadDialog(Frame& frame, std::uint16_t top, ImageKind kind);
void saveDialog(Frame& frame, FeatureState& state, std::uint16_t top, ImageKind kind);

// 1 when the file can be opened for binary reading.
int fileExists(Frame& frame, const std::string& path);
// 1 for an acceptable DOS file name: at most 12 characters, a base of 1 to 10 characters before
// the first ".", an extension of at most 3, no backslash, ":", blank or wildcard.
int validFileName(const std::string& text);

}  // namespace kvr7
