#include "platform/lines/com_port_name.h"

namespace kvr7 {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string comPortDevicePath(std::string_view name) {
  if (name.substr(0, kDevicePrefix.size()) == kDevicePrefix) {
    return name.size() > kDevicePrefix.size() ? std::string(name) : std::string();
  }
  if (name.size() < 4 || upper(name[0]) != 'C' || upper(name[1]) != 'O' || upper(name[2]) != 'M') {
    return {};
  }
  const std::string_view number = name.substr(3);
  // COM1 to COM256 and beyond, never COM0 or a number with a leading zero (no port has one).
  if (number.size() > 4 || number.front() == '0') return {};
  for (const char c : number) {
    if (c < '0' || c > '9') return {};
  }
  return std::string(kDevicePrefix) + "COM" + std::string(number);
}

}  // namespace kvr7
