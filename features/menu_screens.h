// Plugs the screens of F1 to F8 and the start-up loading of KVR7.SET into the main menu's table.
// The screens share the one FeatureState of the run, which the caller owns and keeps for as long
// as the table is used.
#pragma once

#include "features/feature_state.h"
#include "screen/main_menu.h"

namespace kvr7 {

void addFeatureScreens(MenuFunctions& functions, FeatureState& state);

}  // namespace kvr7
