// What kvr7c knows of the programmer, the selected device, the buffer and the last device
// operation: only what the programmer last reported.  One record for the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "link/command_set.h"
#include "platform/terminal/console.h"

namespace kvr7 {

struct ControllerState {
  std::uint8_t deviceSelected = 0;  // 1 when the programmer reports a device, or after a good T
  std::uint8_t deviceCode = 0;
  std::uint16_t deviceClass = 0;  // 0x00 EPROM, 0x10 EEPROM, 0x20 flash memory
  std::uint16_t wordDevice = 0;   // 0 byte-wide, non-zero word-wide
  std::uint32_t lastAddress = 0;  // highest device address (0x7FFF for 32 K bytes)
  std::uint32_t bufferStart = 0;
  std::uint16_t bufferType = 0;  // 0 "Low", 1 "High": which byte of a word is the even one
  std::string romVersion;
  std::uint32_t errorAddress = 0;  // of a blank, write or verify error
  std::uint16_t bufferDatum = 0;   // buffer value of a write or verify error
  std::uint16_t deviceDatum = 0;   // device value of a blank, write or verify error
  std::uint16_t sum = 0;           // of a successful write, read, program or verify
};

inline constexpr std::uint16_t kEpromClass = 0x00;
inline constexpr std::uint16_t kFlashClass = 0x20;

// The device status places of the state, for readDeviceStatus, and back.  Fields that the
// answers do not set keep the values they had in the state.
DeviceStatusFields statusFieldsOf(const ControllerState& state);
void takeStatusFields(ControllerState& state, const DeviceStatusFields& fields);

// US0, US1, US2 into the state; the first failure is the result and ends the queries.
ResultCode refreshDeviceStatus(Link& link, ControllerState& state);

// The greeting of kvr7c (300 ms, flushInput, "WAIT\r" on the console, ON, VR, device status)
// with its answers stored in the state.
ResultCode greetIntoState(Link& link, ControllerState& state, OutputStream& console);

// Stores the answer fields of a device operation or blank check as far as the result carries
// them: the sum on success, the error address and data on a blank, write or verify error.
void storeOperationFields(ControllerState& state, ResultCode result, const OperationFields& fields);

}  // namespace kvr7
