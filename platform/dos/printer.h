// The BIOS printer services (interrupt 17h) for LPT1.
//
// KVR7_LPT1 says where the printed bytes go: a file path (appended to) or "|command" (a host
// command that reads them on its standard input; each initialisation starts a new job).  Unset or
// empty, there is no printer and the status says off line.  Bytes go out unconverted (CP932), as
// they would to a printer on the parallel port.
//
// Nothing here blocks.  The target is written without waiting (printer_port.h): one that takes
// no byte now (a FIFO nobody has opened or nobody reads, a command that does not read its input,
// a full pipe) is a busy printer,
// and the program waits for it through the clock.  A job given up on while the printer did not
// take its data ends its command at once; a command that took every byte is given a while
// (through the clock) to finish and then left to finish on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "platform/dos/printer_port.h"

namespace kvr7 {

// Bits of the status the BIOS returns in AH.
namespace printer_status {
inline constexpr std::uint8_t kNotBusy = 0x80, kAcknowledge = 0x40, kOutOfPaper = 0x20,
                              kSelected = 0x10, kIoError = 0x08, kTimeOut = 0x01;
// A printer that is on line and waits for the next byte.
inline constexpr std::uint8_t kReady = kNotBusy | kSelected;
// Off line: not selected and reporting an error, as a printer that is switched off or missing.
inline constexpr std::uint8_t kOffLine = kIoError;
}  // namespace printer_status

class Printer {
 public:
  // clock: what the end of a job waits through for its command (none: the command is not
  // waited for).
  explicit Printer(const Environment& env, Clock* clock = nullptr);
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Function 1: initialises the port (starts a new job) and returns the status.
  std::uint8_t initialize();
  // Function 2: the status.  Busy (selected, not "not busy") while the target would not take a
  // byte now.
  std::uint8_t status();
  // Function 0: sends one byte and returns the status after it.  A byte the target does not take
  // at once is held and goes out before the next one.
  std::uint8_t putChar(char character);
  // The BIOS entry as a program calls it: function in AH, byte in AL; the status comes back.
  std::uint8_t interrupt17(std::uint8_t function, std::uint8_t character);

  // Why the printer is off line or failed ("" while it works), naming the target and the reason.
  const std::string& problem() const { return problem_; }

 private:
  bool openTarget();
  void closeTarget();
  void endCommand();
  std::uint8_t currentStatus();
  // Sends the held byte; false while the target does not take it.
  bool sendHeld();
  void fail(int err, const std::string& why);

  const Environment& env_;
  std::string target_;  // the file path, or the command after "|"
  bool command_ = false;
  std::unique_ptr<PrinterOutput> output_;    // the open file, or the command's input
  std::unique_ptr<PrinterCommand> running_;  // the command of the job
  Clock* clock_ = nullptr;
  int held_ = -1;  // a byte given but not yet taken by the target
  // The program found the printer busy and has given no byte since: a job that ends so was
  // given up on.
  bool refusing_ = false;
  // Commands of earlier jobs left to finish by themselves.
  std::vector<std::unique_ptr<PrinterCommand>> finishing_;
  std::uint8_t failure_ = 0;  // status bits of a failure since the last initialisation
  std::string problem_;
};

}  // namespace kvr7
