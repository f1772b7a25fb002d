// The line speeds termios names, with their rates: one table for every program that sets or reads
// the speed of a serial device or pseudo-terminal.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>

namespace kvr7 {

struct TtySpeed {
  std::uint32_t baud;
  speed_t code;
};

inline constexpr std::array<TtySpeed, 10> kTtySpeeds{{{300, B300},
                                                      {600, B600},
                                                      {1200, B1200},
                                                      {2400, B2400},
                                                      {4800, B4800},
                                                      {9600, B9600},
                                                      {19200, B19200},
                                                      {38400, B38400},
                                                      {57600, B57600},
                                                      {115200, B115200}}};

// The termios code of a rate of the table; B0 for any other rate.
inline speed_t ttySpeedCode(std::uint32_t baud) {
  for (const TtySpeed& s : kTtySpeeds) {
    if (s.baud == baud) return s.code;
  }
  return B0;
}

// The rate of a termios code of the table; 0 for any other code.
inline std::uint32_t ttySpeedBaud(speed_t code) {
  for (const TtySpeed& s : kTtySpeeds) {
    if (s.code == code) return s.baud;
  }
  return 0;
}

}  // namespace kvr7
