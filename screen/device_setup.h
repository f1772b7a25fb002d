// kvr7's own picture of how the programmer is set up (the chosen device with the range and mode
// of device operations, the buffer start and type), and the two operations that hand it to the
// programmer again before each action.
#pragma once

#include <cstdint>
#include <string>

#include "link/command_set.h"

namespace kvr7 {

inline constexpr std::size_t kMakerNameLength = 14;
inline constexpr std::size_t kDeviceNameLength = 11;
inline constexpr std::size_t kDeviceTypeLength = 2;

struct SelectedDevice {
  std::uint8_t selected = 0;     // 1 once a device is chosen
  std::int8_t makerIndex = 0;    // row 0-9 of the maker table
  std::string makerName;         // CP932, at most 14 bytes
  std::uint8_t deviceIndex = 0;  // row in the device list of its maker and capacity
  std::string deviceName;        // CP932, at most 11 bytes
  std::string deviceType;        // "EP", "EE" or "FE"
  std::uint8_t deviceCode = 0;   // sent with TS
  std::uint16_t sizeK = 0;       // capacity in K units
  std::uint8_t wordDevice = 0;   // 1: word-wide, addresses count words
  std::uint32_t lastAddress = 0;
  std::uint32_t startAddress = 0;  // range of the device operations
  std::uint32_t endAddress = 0;
  std::uint16_t mode = 0;  // 0 ALL, 1 ODD, 2 EVEN
};

struct BufferSettings {
  std::uint32_t bufferStart = 0;  // 0 ... 0x7FFFF
  std::uint8_t bufferType = 0;    // 0 EVEN = LOW, 1 EVEN = HIGH
};

// The places readDeviceStatus fills at start-up, and taking its answers into the records: US0
// gives the device (no device: empty names, nothing more), US1 the last address, which is also
// the end of the range, US2 the buffer start and type.
DeviceStatusFields deviceStatusPlaces(const SelectedDevice& device, const BufferSettings& buffer);
void takeDeviceStatus(const DeviceStatusFields& status, SelectedDevice& device,
                      BufferSettings& buffer);

// TS, BS and TW when a device is selected (TS stores the last address it answers); else 0 and
// nothing is sent.  Stops at the first failing command.
ResultCode sendDeviceSetup(Link& link, SelectedDevice& device, const BufferSettings& buffer);

// Before every programmer action: unless quiet, 200 ms and flushInput; ON; sendDeviceSetup.
ResultCode resynchronise(Link& link, SelectedDevice& device, const BufferSettings& buffer,
                         bool quiet);

}  // namespace kvr7
