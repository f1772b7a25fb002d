// Serial devices on POSIX systems: a path, such as /dev/ttyUSB0 or a pseudo-terminal's.
#include "apps/device_kind.h"

namespace kvr7 {
namespace {

bool isDevicePath(const std::string& name) {
  return name.rfind('/', 0) == 0;
}

constexpr DeviceKind kDevices{isDevicePath, "a device such as /dev/ttyUSB0",
                              " or /dev/serial/by-id/..."};

}  // namespace

const DeviceKind& deviceKind() {
  return kDevices;
}

std::string defaultDevice(int port) {
  return port == 2 ? "/dev/ttyS1" : "/dev/ttyS0";
}

}  // namespace kvr7
