// The status digits the firmware answers with, and the byte that breaks off what runs.
#pragma once

#include <cstdint>

namespace kvr7::sim {

inline constexpr std::uint8_t kEsc = 0x1B;

namespace status {
inline constexpr std::uint8_t kDone = 0x00, kReady = 0x01, kBlank = 0x10, kWrite = 0x11,
                              kVerify = 0x12, kOutsideBuffer = 0x13, kErase = 0x16,
                              kUnsupported = 0x21, kNoDevice = 0x22, kChecksum = 0x30,
                              kRecordFormat = 0x31, kNotFound = 0x33, kBreak = 0x34,
                              kCommandError = 0x40, kAddressError = 0x41;
}

}  // namespace kvr7::sim
