// Feeding the printer as a program does, for the printer tests of both systems.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock/clock.h"
#include "platform/dos/printer.h"

namespace kvr7 {

// Gives a byte while the printer says it is ready, at most limit of them: the status it ended
// on; *given counts the bytes.
inline std::uint8_t feedWhileReady(Printer& printer, std::size_t limit, std::size_t* given) {
  std::uint8_t status = printer.initialize();
  *given = 0;
  while (status == printer_status::kReady && *given < limit) {
    printer.putChar('x');
    ++*given;
    status = printer.status();
  }
  return status;
}

// Gives a byte whenever the printer is ready, a millisecond apart through the clock, until it
// reports an I/O error or tries run out: the status it ended on.
inline std::uint8_t feedUntilIoError(Printer& printer, Clock& clock, int tries) {
  printer.initialize();
  std::uint8_t status = printer_status::kReady;
  for (int i = 0; i < tries && (status & printer_status::kIoError) == 0; ++i) {
    if (status == printer_status::kReady) printer.putChar('x');
    clock.waitMs(1);
    status = printer.status();
  }
  return status;
}

}  // namespace kvr7
