// A serial device (or pseudo-terminal) as the far end of a COM port.
//
// The device is opened exclusively (TIOCEXCL and an advisory lock, so a second program gets
// "busy"), set raw 8N1 with the modem status lines ignored for opening (CLOCAL) and the kernel's
// own RTS/CTS handshake off: the driver does the handshake itself through the modem lines.  The
// speed follows the UART's divisor; a rate the line cannot take becomes the nearest one it can
// (4800 to 115200 baud; a tie goes to the slower rate).  DTR and RTS follow the UART's modem
// control register and CTS is read from the device.  A line without modem signals (a
// pseudo-terminal) reports CTS raised, and while RTS is dropped it stops reading, so the kernel
// keeps the bytes until RTS is raised again.  The settings and modem lines found at opening are
// put back when the line is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/lines/line.h"

namespace kvr7 {

// Opens the device at path; nullptr and *error = "<path>: <reason>" when it cannot be used.
OpenedLine openTtyLine(const std::string& path);

// The serial driver's flags (TIOCGSERIAL / TIOCSSERIAL), as the line reaches them.
struct SerialFlagsAccess {
  std::function<bool(int* flags)> get;  // false: the driver has no such flags
  std::function<bool(int flags)> set;   // false: the driver refused them
};

// Where the tty driver has it, asks for low latency (ASYNC_LOW_LATENCY): received bytes are then
// handed on at once, where many USB adapters otherwise hold them up to 16 ms (the dump makes 256
// round trips).  The flags to put back when the line closes, or nullopt when nothing was changed
// (a driver without such flags, such as a pseudo-terminal's, one that refuses, or the flag
// already set); a driver without it is no error.
std::optional<int> requestLowLatency(const SerialFlagsAccess& access);

// The line speed used for a requested rate.
std::uint32_t nearestTtySpeed(std::uint32_t baud);

// The reason text for an open of path that failed with err ("no such device; is the adapter
// plugged in? ...", "busy (...)", "permission denied; ...").
std::string ttyOpenReason(const std::string& path, int err);

// "permission denied; ..." for a device of that mode, owner and group: the advice to join the
// group only when the group may read and write the device, else that only the owner may.
std::string permissionDeniedReason(unsigned mode, const std::string& owner,
                                   const std::string& group);

}  // namespace kvr7
