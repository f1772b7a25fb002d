// The device selection screen (F1) over the device catalogue (link/device_catalogue.h): the device
// list of one maker at one capacity and width, and taking the choice into the frame's
// SelectedDevice.
#pragma once

#include <cstdint>
#include <string>

#include "features/feature_state.h"
#include "link/device_catalogue.h"
#include "screen/frame.h"

namespace kvr7 {

// Sets the filter from the size table and the device's wordDevice from the width letter.
void setSizeFilter(FeatureState& state, SelectedDevice& device, std::size_t row);

// Fills the list with the devices of the maker in the open KVR7.DEV text for the filter.
void readDeviceList(DosFile& file, const SizeFilter& filter, const char* makerCode,
                    DeviceList& list);
// Empties the list and reads KVR7.DEV from where it was found last (state.deviceFilePath), or
// finds it by the search rule when it has not been found yet or is gone from there; a missing
// file is said on the console and leaves the list empty.
void loadDeviceList(Frame& frame, FeatureState& state, std::size_t makerIndex);
// Entries before the first empty name.
std::size_t deviceCount(const DeviceList& list);

// startAddress 0, endAddress and lastAddress from the filter's capacity (only the start for a
// capacity outside the size table).
void setDefaultRange(const FeatureState& state, SelectedDevice& device);
void takeDevice(const DeviceList& list, std::size_t row, SelectedDevice& device);
void takeMakerName(std::size_t makerIndex, SelectedDevice& device);

// The F1 screen.
void deviceSelectionScreen(Frame& frame, FeatureState& state);

}  // namespace kvr7
