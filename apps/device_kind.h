// The serial devices of the system as a kind of line, one file for each operating system: how
// their names look, how the user is told of them, and which one a port is wired to when nothing
// names its line.
#pragma once

#include <string>
#include <string_view>

namespace kvr7 {

struct DeviceKind {
  // Whether a wiring names such a device ("/dev/ttyUSB0"; "COM3").
  bool (*takes)(const std::string& name);
  // As LineKind's usage and helpMore (apps/line_kinds.h).
  std::string_view usage;
  std::string_view helpMore;
};

const DeviceKind& deviceKind();

// The device a port is wired to when neither --port nor its variable names a line.
std::string defaultDevice(int port);

}  // namespace kvr7
