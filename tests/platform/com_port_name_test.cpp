// Which wirings name a Windows COM port, and the device path each is opened by.
#include "platform/lines/com_port_name.h"

#include <gtest/gtest.h>

#include <string>

namespace kvr7 {
namespace {

TEST(ComPortName, NamesInAnyCaseAndDevicePathsAreComPorts) {
  const struct {
    std::string name, path;  // "": no COM port
  } cases[] = {
      {"COM3", "\\\\.\\COM3"},
      {"com3", "\\\\.\\COM3"},
      {"Com12", "\\\\.\\COM12"},
      {"COM256", "\\\\.\\COM256"},
      {"\\\\.\\COM12", "\\\\.\\COM12"},
      {"\\\\.\\CNCA0", "\\\\.\\CNCA0"},
      {"COM", ""},
      {"COM0", ""},
      {"COM03", ""},
      {"COM3x", ""},
      {"COM 3", ""},
      {"COM12345", ""},
      {"LPT1", ""},
      {"\\\\.\\", ""},
      {"/dev/ttyS0", ""},
      {"sim", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(comPortDevicePath(c.name), c.path) << c.name;
}

}  // namespace
}  // namespace kvr7
