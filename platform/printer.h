// The BIOS printer services (interrupt 17h) for LPT1.
//
// KVR7_LPT1 says where the printed bytes go: a file path (appended to) or "|command" (a host
// command that reads them on its standard input; each initialisation starts a new job).  Unset or
// empty, there is no printer and the status says off line.  Bytes go out unconverted (CP932), as
// they would to a printer on the parallel port.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/environment.h"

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
  explicit Printer(const Environment& env);
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Function 1: initialises the port (starts a new job) and returns the status.
  std::uint8_t initialize();
  // Function 2: the status.
  std::uint8_t status() const;
  // Function 0: sends one byte and returns the status after it.
  std::uint8_t putChar(char character);
  // The BIOS entry as a program calls it: function in AH, byte in AL; the status comes back.
  std::uint8_t interrupt17(std::uint8_t function, std::uint8_t character);

  // Why the printer is off line or failed ("" while it works), naming the target and the reason.
  const std::string& problem() const { return problem_; }

 private:
  bool openTarget();
  void closeTarget();

  const Environment& env_;
  std::string target_;  // the file path, or the command after "|"
  bool command_ = false;
  int fd_ = -1;
  pid_t child_ = -1;
  std::uint8_t failure_ = 0;  // status bits of a failure since the last initialisation
  std::string problem_;
};

}  // namespace kvr7
