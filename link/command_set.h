// Every command the PC sends to the programmer, one operation each.  The front ends call these
// and never format command lines themselves (the file transfers are in image/).
#pragma once

#include <cstdint>
#include <string>

#include "link/exchange.h"

namespace kvr7 {

// What the device status queries US0, US1 and US2 report, in the places of either program.
// readDeviceStatus changes only the fields its answers set; the rest keep their values.
struct DeviceStatusFields {
  bool deviceSelected = false;
  std::uint8_t deviceCode = 0;
  std::string makerName;          // kvr7: a blank followed by MAKER ("" for "-")
  std::string deviceName;         // kvr7: DEVICE ("" for "-")
  std::string classLetters;       // kvr7: "EP", "EE" or "FE"
  std::uint16_t deviceClass = 0;  // kvr7c: 0x00, 0x10, 0x20
  std::uint16_t wordDevice = 0;   // W, low 8 bits
  std::uint32_t lastAddress = 0;  // US1 (kvr7 also uses it as the end of the operation range)
  std::uint32_t bufferStart = 0;  // US2
  std::uint16_t bufferType = 0;   // US2: 0 EVEN = LOW, 1 EVEN = HIGH
};

// Answer fields of the device operations and the blank check.
struct OperationFields {
  std::uint16_t sum = 0;
  std::uint32_t errorAddress = 0;
  std::uint16_t bufferDatum = 0;
  std::uint16_t deviceDatum = 0;
};

enum class DeviceMode : std::uint8_t { All = 0, Odd = 1, Even = 2 };
inline constexpr std::uint8_t kEepromClass = 0x10;

ResultCode programmerOnline(Link& link);                           // ON
ResultCode readRomVersion(Link& link, std::string& version);       // VR
ResultCode readDeviceStatus(Link& link, DeviceStatusFields& out);  // US0, US1, US2
// TS: kvr7 sends the maker and device names as well; lastAddress receives the answer's address.
ResultCode selectDeviceType(Link& link, std::uint8_t code, const std::string& makerName,
                            const std::string& deviceName, std::uint32_t* lastAddress);
ResultCode setBufferStart(Link& link, std::uint32_t start);  // BS
ResultCode setBufferType(Link& link, std::uint8_t type);     // TW
// WT, RD, PG or CP over a range in a mode.
ResultCode runDeviceOperation(Link& link, const char* mnemonic, std::uint32_t start,
                              std::uint32_t end, DeviceMode mode, bool wordDevice,
                              OperationFields& out);
ResultCode blankCheck(Link& link, std::uint32_t start, std::uint32_t end, bool wordDevice,
                      OperationFields& out);
// ER with the range for an EEPROM (deviceClass 0x10), "ER" alone for other devices.
ResultCode eraseDevice(Link& link, std::uint16_t deviceClass, std::uint32_t start,
                       std::uint32_t end);
ResultCode clearBuffer(Link& link);                                                // CL
ResultCode editBufferByte(Link& link, std::uint32_t address, std::uint8_t value);  // BE
ResultCode searchBuffer(Link& link, std::uint32_t start, std::uint32_t end, std::uint8_t value,
                        std::uint32_t* address);  // BR
ResultCode fillBuffer(Link& link, std::uint32_t start, std::uint32_t end, std::uint8_t value,
                      std::uint32_t* address);  // BF
ResultCode reverseBuffer(Link& link, std::uint32_t start, std::uint32_t end,
                         std::uint32_t* address);  // BI
ResultCode moveBuffer(Link& link, std::uint32_t start, std::uint32_t end, std::uint32_t destination,
                      std::uint32_t* address);  // BM
// SB: end - start + 1 raw bytes into out.  kvr7: up to 24576 attempts per byte, 0x2000 when a
// byte does not come, 0x1000 for an unsent line only when checkSend.  kvr7c: up to 1001 attempts
// per byte; a byte that does not come ends the read with 0x2000 (it is never made up).
// A range with end < start is refused with 0x5000 before anything is sent.
ResultCode readBufferBytes(Link& link, std::uint32_t start, std::uint32_t end, std::uint8_t* out,
                           bool checkSend);
// switchOff false sends ES, which switches the eraser on; true sends EE, which switches it off.
ResultCode setEraser(Link& link, bool switchOff);
ResultCode setProgrammerBaud(Link& link);  // BP9600; the answer is read and not looked at
void programmerOffline(Link& link);        // OF; nothing is read

}  // namespace kvr7
