// The rate a serial line is set to for the rate the UART's divisor asks for: the same on every
// system, so a port runs at the same speed wherever the program runs.
#include <array>
#include <cstdint>

#include "platform/lines/tty_line.h"

namespace kvr7 {
namespace {

// The rates every serial driver takes, from the slowest a port's line is set to: the programmer
// runs at 4800 baud and above.
constexpr std::array<std::uint32_t, 6> kLineRates{4800, 9600, 19200, 38400, 57600, 115200};

}  // namespace

std::uint32_t nearestTtySpeed(std::uint32_t baud) {
  std::uint32_t best = kLineRates.front();
  std::uint32_t bestDistance = baud > best ? baud - best : best - baud;
  for (const std::uint32_t rate : kLineRates) {
    const std::uint32_t distance = baud > rate ? baud - rate : rate - baud;
    if (distance < bestDistance) {
      best = rate;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace kvr7
