/*
 * Sends text to the printer through its BIOS service, one character at a time, asking for the
 * status before each. printText supplies the frame's printer, clock and keyboard; printTextThrough
 * does the work on whatever it is handed. It returns nothing, so a caller cannot tell a finished
 * text from one given up.
 */
#include "screen/printer_output.h"

#include "platform/terminal/scan_codes.h"

namespace kvr7 {

namespace {

constexpr std::uint8_t kInitialise = 1, kStatus = 2, kPutChar = 0;
constexpr std::uint8_t kFailureBits =
    printer_status::kTimeOut | printer_status::kIoError | printer_status::kOutOfPaper;
constexpr std::uint32_t kPollMs = 20;

std::uint8_t bios(Frame& frame, std::uint8_t function, std::uint8_t character) {
  if (frame.printer == nullptr) return printer_status::kOffLine;
  return frame.printer->interrupt17(function, character);
}

// Takes a waiting key; true when it was Esc.
bool escapePressed(Keyboard& keyboard) {
  if (!keyboard.keyWaiting()) return false;
  const int key = keyboard.takeKey();
  // An extended key's scan code goes too, so it is not taken for a key of its own next time.
  if (key == 0 && keyboard.keyWaiting()) keyboard.takeKey();
  return key == keys::kEsc;
}

}  // namespace

std::uint8_t printerInit(Frame& frame) {
  return bios(frame, kInitialise, 0);
}

std::uint8_t printerStatus(Frame& frame) {
  return bios(frame, kStatus, 0);
}

std::uint8_t printerPutChar(Frame& frame, char character) {
  return bios(frame, kPutChar, static_cast<std::uint8_t>(character));
}

void printText(Frame& frame, std::string_view text) {
  printTextThrough([&frame](std::uint8_t function,
                            std::uint8_t character) { return bios(frame, function, character); },
                   frame.link.pc.clock(), frame.link.pc.keyboard(), text);
}

void printTextThrough(const PrinterBios& bios, Clock& clock, Keyboard& keyboard,
                      std::string_view text) {
  std::size_t next = 0;
  std::uint32_t waitedMs = 0;
  while (next < text.size() && text[next] != '\0') {
    const std::uint8_t s = bios(kStatus, 0);
    if ((s & printer_status::kNotBusy) != 0 && (s & printer_status::kSelected) != 0) {
      bios(kPutChar, static_cast<std::uint8_t>(text[next]));
      ++next;
      // The patience limit counts from the last character sent, not from the start of the text.
      waitedMs = 0;
    } else {
      // Not ready (busy, or deselected without an error): wait through the clock rather than
      // poll without pause, and give up after a while or on Esc.
      clock.waitMs(kPollMs);
      waitedMs += kPollMs;
      if (waitedMs >= kPrinterPatienceMs || escapePressed(keyboard)) return;
    }
    // This is the status from before the character was sent, so an error raised by that character
    // shows on the next round.
    if ((s & kFailureBits) != 0) return;
  }
}

}  // namespace kvr7
