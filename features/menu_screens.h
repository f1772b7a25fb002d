// Plugs the screens of F1 to F8 and the start-up loading of KVR7.SET into the main menu's table.
// The screens share one FeatureState, owned by the table's entries for the whole run.
#pragma once

#include "screen/main_menu.h"

namespace kvr7 {

void addFeatureScreens(MenuFunctions& functions);

}  // namespace kvr7
