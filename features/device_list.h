// The device catalogue KVR7.DEV and the device selection screen (F1): the maker and size tables,
// the device list of one maker at one capacity and width, and taking the choice into the frame's
// SelectedDevice.
#pragma once

#include <cstdint>
#include <string>

#include "features/feature_state.h"
#include "screen/frame.h"

namespace kvr7 {

inline constexpr std::size_t kMakerRows = 10;
inline constexpr std::size_t kSizeRows = 11;

struct MakerRow {
  std::string display;  // CP932, 11 bytes
  const char* code;     // how KVR7.DEV lines name the maker
};
struct SizeRow {
  std::string display;  // 6 characters, right-aligned
  std::uint16_t sizeK;
  char widthLetter;  // 'B' or 'W'
  std::uint8_t wordDevice;
  std::uint32_t lastAddress;
};

const MakerRow& makerRow(std::size_t row);
const SizeRow& sizeRow(std::size_t row);

// The row of the size table for a stored capacity and width; row 0 for any other pair.
std::size_t sizeRowOf(std::uint16_t sizeK, std::uint8_t wordDevice);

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
