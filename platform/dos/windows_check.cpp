/*
 * Parses the faked AL from the environment; absent or malformed text leaves nothing faked.
 */
#include "platform/dos/windows_check.h"

#include <cstdlib>
#include <string>

namespace kvr7 {

WindowsCheck WindowsCheck::fromEnvironment(const Environment& env) {
  const std::optional<std::string> value = env.get("KVR7_FAKE_WINDOWS");
  if (!value || value->empty()) return WindowsCheck();
  char* end = nullptr;
  const unsigned long al = std::strtoul(value->c_str(), &end, 0);
  // The whole text must be a number that fits AL: "4x" and "256" are both refused.
  if (end == nullptr || *end != '\0' || al > 0xFF) return WindowsCheck();
  return WindowsCheck(static_cast<std::uint8_t>(al));
}

}  // namespace kvr7
