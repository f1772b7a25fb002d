// The screens of the main menu's F1 to F8, one function each, in the form the menu calls
// (int (Frame&); only the F8 result is looked at: 1 when KVR7.SET was loaded).
#pragma once

#include "features/feature_state.h"
#include "screen/frame.h"

namespace kvr7 {

int screenF1DeviceSelection(Frame& frame, FeatureState& state);
int screenF2Files(Frame& frame, FeatureState& state);
int screenF3DeviceOperations(Frame& frame, FeatureState& state);
int screenF4BufferClear(Frame& frame, FeatureState& state);
int screenF5BufferEditor(Frame& frame, FeatureState& state);
int screenF6BufferSettings(Frame& frame, FeatureState& state);
int screenF7Eraser(Frame& frame, FeatureState& state);
int screenF8Settings(Frame& frame, FeatureState& state);

}  // namespace kvr7
