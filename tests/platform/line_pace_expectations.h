// What a line that keeps the PC to the baud rate of the wire behind it does at each speed, for the
// tests of such lines on either system: the PC may be a short slack ahead of what the wire can
// have carried, and no further (the line's time is the clock's, as service() hands it over).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "platform/lines/line.h"

namespace kvr7::support {

// Fills the line at 4800, 9600, 38400 and 115200 baud, from startUs on, until CTS drops, and again
// after 20 ms of line time; taken(count) then takes the bytes the far end got.
inline void expectThePaceOfTheWire(Line& line, std::uint64_t startUs,
                                   const std::function<void(std::uint64_t count)>& taken) {
  struct Case {
    std::uint32_t baud;
    std::uint64_t slackBytes;  // 50 ms of line time, at least 64 bytes
  };
  std::uint64_t nowUs = startUs;
  for (const Case c : {Case{4800, 64}, Case{9600, 64}, Case{38400, 192}, Case{115200, 576}}) {
    SCOPED_TRACE(c.baud);
    line.setBaud(c.baud);
    nowUs += 1'000'000;  // whatever went before has long been carried
    line.service(nowUs);
    std::uint64_t sent = 0;
    while (line.cts() && sent < 100'000) {
      ASSERT_TRUE(line.writeByte('U'));
      ++sent;
    }
    EXPECT_NEAR(static_cast<double>(sent), static_cast<double>(c.slackBytes), 2.0);
    // After 20 ms of line time the PC may be 20 ms of bytes further on, and no more.
    nowUs += 20'000;
    line.service(nowUs);
    std::uint64_t more = 0;
    while (line.cts() && more < 100'000) {
      ASSERT_TRUE(line.writeByte('U'));
      ++more;
    }
    EXPECT_NEAR(static_cast<double>(more), c.baud / 500.0, 2.0);
    line.service(nowUs);
    taken(sent + more);
  }
}

}  // namespace kvr7::support
