// The eraser switch (F7) and the buffer settings menu (F6).
#pragma once

#include "features/feature_state.h"
#include "screen/frame.h"

namespace kvr7 {

// Sends the opposite of the last eraser command (ES first in a run); switching on flashes a box.
void eraserSwitch(Frame& frame, FeatureState& state);

// The buffer start address and, for word-wide devices, the buffer type.
void bufferSettingsMenu(Frame& frame);
void bufferStartDialog(Frame& frame);
void bufferTypeDialog(Frame& frame);

}  // namespace kvr7
