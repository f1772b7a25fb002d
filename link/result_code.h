// The 16-bit result of every link operation and every front-end command.
//
// Below 0x100: a programmer status passed on (or 0xFD, the command printed its own outcome); from
// 0x100 up: a category in the high byte (0x3000 carries the unexpected status in the low byte).
#pragma once

#include <cstdint>

namespace kvr7 {

using ResultCode = std::uint16_t;
using ProgrammerStatus = std::uint8_t;

namespace result {
inline constexpr ResultCode kOk = 0x0000;
inline constexpr ResultCode kBlankError = 0x0010;
inline constexpr ResultCode kWriteError = 0x0011;
inline constexpr ResultCode kVerifyError = 0x0012;
inline constexpr ResultCode kOutsideBuffer = 0x0013;
inline constexpr ResultCode kEraseError = 0x0016;
inline constexpr ResultCode kCodeNotSupported = 0x0021;
inline constexpr ResultCode kChecksumError = 0x0030;
inline constexpr ResultCode kNotFound = 0x0033;
inline constexpr ResultCode kUserBreak = 0x0034;
inline constexpr ResultCode kReported = 0x00FD;  // ResultReported (kvr7c)
inline constexpr ResultCode kSendFailed = 0x1000;
inline constexpr ResultCode kReceiveFailed = 0x2000;
inline constexpr ResultCode kUnexpectedStatus = 0x3000;  // | status
inline constexpr ResultCode kNoDevice = 0x4000;
inline constexpr ResultCode kParameterError = 0x5000;
inline constexpr ResultCode kAddressError = 0x5100;
inline constexpr ResultCode kParameterCount = 0x5200;
inline constexpr ResultCode kCommandError = 0x7000;
inline constexpr ResultCode kFileError = 0x8000;
inline constexpr ResultCode kFormatError = 0xA000;
inline constexpr ResultCode kDiskFull = 0xB000;
inline constexpr ResultCode kCannotErase = 0xC000;
}  // namespace result

// Programmer statuses the link interprets.
namespace status {
inline constexpr ProgrammerStatus kDone = 0x00, kReadyToReceive = 0x01, kBlankError = 0x10,
                                  kWriteError = 0x11, kVerifyError = 0x12, kOutsideBuffer = 0x13,
                                  kEraseError = 0x16, kCodeNotSupported = 0x21,
                                  kChecksumError = 0x30, kNotFound = 0x33, kUserBreak = 0x34;
}  // namespace status

inline constexpr ResultCode unexpectedStatus(ProgrammerStatus s) {
  return static_cast<ResultCode>(result::kUnexpectedStatus | s);
}

}  // namespace kvr7
