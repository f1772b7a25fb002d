// Printing through the BIOS printer services of LPT1, watching the printer's status so that an
// off-line, out-of-paper or failing printer ends the output at once instead of hanging.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "screen/frame.h"

namespace kvr7 {

// A printer that stays busy or deselected without an error bit is waited for in 20 ms steps, at
// most this long for one character; Esc gives up at once.
inline constexpr std::uint32_t kPrinterPatienceMs = 30000;

std::uint8_t printerInit(Frame& frame);                     // BIOS function 1
std::uint8_t printerStatus(Frame& frame);                   // BIOS function 2
std::uint8_t printerPutChar(Frame& frame, char character);  // BIOS function 0
// Prints the text while the printer is ready; a status with time-out, I/O error or out of paper
// drops the rest of it.  Nothing is reported.
void printText(Frame& frame, std::string_view text);

// The BIOS printer entry: function (0 put, 1 initialise, 2 status) and character -> status.
using PrinterBios = std::function<std::uint8_t(std::uint8_t function, std::uint8_t character)>;
// printText over any BIOS entry, waiting through the clock and watching the keyboard for Esc.
void printTextThrough(const PrinterBios& bios, Clock& clock, Keyboard& keyboard,
                      std::string_view text);

}  // namespace kvr7
