// What the COM port line of Windows (openTtyLine, platform/lines/tty_line.h) tells the user when
// a port cannot be opened.
#pragma once

#include <string>

namespace kvr7 {

// The reason text for an open of a COM port that failed with the Windows error code: the hint in
// English with the system's own words ("busy (another program is using the port; Access is
// denied)", "no such port (...); is the adapter plugged in? Device Manager lists ...").
std::string comOpenReason(unsigned long code);

}  // namespace kvr7
