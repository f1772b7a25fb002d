/*
 * Adapts screens with differing parameters and results to one common signature, then binds them to
 * the run's state so that the main menu can call each with a frame alone. A key's place in the
 * table decides which screen it opens.
 */
#include "features/screens.h"

#include "features/buffer_editor.h"
#include "features/device_list.h"
#include "features/device_operations.h"
#include "features/file_dialogs.h"
#include "features/menu_screens.h"
#include "features/settings_file.h"
#include "features/small_screens.h"

namespace kvr7 {

int screenF1DeviceSelection(Frame& frame, FeatureState& state) {
  deviceSelectionScreen(frame, state);
  return 0;
}
int screenF2Files(Frame& frame, FeatureState& state) {
  fileMenu(frame, state);
  return 0;
}
int screenF3DeviceOperations(Frame& frame, FeatureState&) {
  deviceOperationsScreen(frame);
  return 0;
}
int screenF4BufferClear(Frame& frame, FeatureState&) {
  return bufferClear(frame) ? 1 : 0;
}
int screenF5BufferEditor(Frame& frame, FeatureState& state) {
  bufferEditor(frame, state);
  return 0;
}
int screenF6BufferSettings(Frame& frame, FeatureState&) {
  bufferSettingsMenu(frame);
  return 0;
}
int screenF7Eraser(Frame& frame, FeatureState& state) {
  eraserSwitch(frame, state);
  return 0;
}
int screenF8Settings(Frame& frame, FeatureState&) {
  return statusMenu(frame);
}

void addFeatureScreens(MenuFunctions& functions, FeatureState& state) {
  using ScreenEntry = int (*)(Frame&, FeatureState&);
  // The order is the key order: index 0 is F1 and index 7 is F8.
  static constexpr ScreenEntry kScreens[8] = {screenF1DeviceSelection,  screenF2Files,
                                              screenF3DeviceOperations, screenF4BufferClear,
                                              screenF5BufferEditor,     screenF6BufferSettings,
                                              screenF7Eraser,           screenF8Settings};
  for (std::size_t i = 0; i < 8; ++i) {
    const ScreenEntry screen = kScreens[i];
    // The function pointer is copied into the lambda, but state is held by reference, so the
    // caller's object has to outlive the functions table.
    functions.screens[i] = [&state, screen](Frame& frame) { return screen(frame, state); };
  }
  // Start-up loading needs no FeatureState; it changes the records inside the frame.
  functions.loadSettings = [](Frame& frame) { return loadSettings(frame); };
}

}  // namespace kvr7
