// What the kvr7 screens keep for the whole run besides the frame's records: the device list of
// the selection screen with its size filter, the eraser flag, the buffer editor's search byte and
// the save dialogs' range.  The program owns one FeatureState; tests build fresh ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kvr7 {

inline constexpr std::size_t kDeviceSlots = 14;  // 13 devices and the terminator
inline constexpr std::size_t kDeviceRows = 13;

struct DeviceSlot {
  std::string name;  // CP932, at most 11 bytes; empty ends the list
  std::string type;  // "EP", "EE" or "FE"
  std::uint8_t code = 0;
};

struct DeviceList {
  std::array<DeviceSlot, kDeviceSlots> slots;
};

// The capacity and width the device list is loaded for.
struct SizeFilter {
  std::uint16_t capacityK = 0;
  char widthLetter = 'B';
};

// The save dialogs' addresses, kept from one save to the next.
struct SaveRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t offset = 0;
  std::uint8_t known = 0;  // 1 after the first save that reached the transfer
};

struct FeatureState {
  DeviceList deviceList;
  SizeFilter sizeFilter;
  // Where the selection screen found KVR7.DEV when it opened ("" until then): the list is
  // loaded from there at every key instead of searching the directories again.
  std::string deviceFilePath;
  std::uint16_t eraserOn = 0;   // the command sent last: 1 ES, 0 EE (or none yet)
  std::uint8_t searchByte = 0;  // the buffer editor's last searched byte
  SaveRange save;
};

}  // namespace kvr7
