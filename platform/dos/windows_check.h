// The multiplex interrupt 2Fh, function AX = 1600h: is the program running in a Windows DOS box?
//
// AL comes back as 0 or 0x80 when no enhanced-mode Windows runs, otherwise as its major version
// (3 for Windows 3.x, 4 for Windows 95).  On Linux the answer is "not in Windows"; tests give a
// faked answer, and KVR7_FAKE_WINDOWS=<AL> fakes it for a whole program run.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/base/environment.h"

namespace kvr7 {

class WindowsCheck {
 public:
  WindowsCheck() = default;
  explicit WindowsCheck(std::uint8_t fakedAl) : faked_(fakedAl) {}
  // The faked answer of KVR7_FAKE_WINDOWS (decimal or 0x hex), else the real one.
  static WindowsCheck fromEnvironment(const Environment& env);

  // AL after INT 2Fh with AX = 1600h.
  std::uint8_t multiplex1600() const { return faked_.value_or(kNotInWindows); }

  static constexpr std::uint8_t kNotInWindows = 0x00;

 private:
  std::optional<std::uint8_t> faked_;
};

}  // namespace kvr7
