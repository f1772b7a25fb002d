// The names of Windows COM ports as a wiring takes them: "COM3" in any case ("com3"), which
// is opened as \\.\COM3 (the only form Windows opens above COM9), or a device path that already
// begins with \\.\ ("\\.\COM12", a virtual port's "\\.\CNCA0").
#pragma once

#include <string>
#include <string_view>

namespace kvr7 {

// The device path to open for name ("\\.\COM3"), or "" when name is no COM port's name.
std::string comPortDevicePath(std::string_view name);

}  // namespace kvr7
