/*
 * Tells a device name from its text alone, without asking the system: the name is cut to its base,
 * upper-cased and compared.
 */
#include "platform/dos/windows/device_names.h"

#include <algorithm>
#include <array>
#include <string>

namespace kvr7 {

bool isDeviceName(std::string_view name) {
  // Without a dot or colon, find gives npos and substr keeps the whole name; "aux.hex" is cut at
  // 3.
  std::string_view base = name.substr(0, std::min(name.find('.'), name.find(':')));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string key(base);
  // Only ASCII letters change, so the UTF-8 bytes of a superscript digit stay intact.
  std::transform(key.begin(), key.end(), key.begin(), [](char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  });
  static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  if (std::find(kNames.begin(), kNames.end(), key) != kNames.end()) return true;
  if (key.size() < 4 || (key.compare(0, 3, "COM") != 0 && key.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  // "COM10" leaves "10", which matches nothing below.
  const std::string_view number = std::string_view(key).substr(3);
  // A digit, or a superscript one, two or three (in UTF-8), as the system reserves them.
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace kvr7
