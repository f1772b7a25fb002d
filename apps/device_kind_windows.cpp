// Serial devices on Windows: the COM ports, by name (COM3, com3) or by device path (\\.\COM12,
// the form Windows itself needs above COM9).
#include "apps/device_kind.h"
#include "platform/lines/com_port_name.h"

namespace kvr7 {
namespace {

bool isComPort(const std::string& name) {
  return !comPortDevicePath(name).empty();
}

constexpr DeviceKind kPorts{isComPort, "a port such as COM3", " or \\\\.\\COM12"};

}  // namespace

const DeviceKind& deviceKind() {
  return kPorts;
}

std::string defaultDevice(int port) {
  return port == 2 ? "COM2" : "COM1";
}

}  // namespace kvr7
