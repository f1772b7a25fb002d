// A COM port of Windows as the far end of a COM port of the PC: opened exclusively by its name
// ("COM3", "\\.\COM12"), set to 8N1 at the speed of the UART's divisor without the driver's own
// handshake, DTR and RTS following the UART's modem control register, CTS read from the port.
#include <windows.h>

#include <memory>
#include <utility>

#include "platform/base/windows/wide_text.h"
#include "platform/lines/com_port_name.h"
#include "platform/lines/paced_line.h"
#include "platform/lines/tty_line.h"
#include "platform/lines/windows/com_channel.h"
#include "platform/lines/windows/com_line.h"

namespace kvr7 {
namespace {

// The errors of a port without modem lines (a pseudo-terminal behind wine answers
// ERROR_NOT_SUPPORTED, a driver without the request ERROR_INVALID_FUNCTION).
bool meansNoModemLines(DWORD code) {
  return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION ||
         code == ERROR_INVALID_PARAMETER;
}

// Whatever the port was found with: 8 data bits, no parity, one stop bit, binary, no flow control
// by the driver (the driver of the PC does the handshake through the modem lines), no byte
// dropped or replaced, no stop on a line error; DTR and RTS raised until the UART sets them.
DCB rawSettings(const DCB& found) {
  DCB dcb = found;
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  return dcb;
}

struct FoundSettings {
  DCB state{};
  COMMTIMEOUTS timeouts{};
  DWORD eventMask = 0;
};

class ComLine final : public PacedLine {
 public:
  ComLine(ComChannel* channel, const std::string& name, const FoundSettings& found, bool modemLines)
      : PacedLine(std::unique_ptr<ByteChannel>(channel), name),
        com_(*channel),
        found_(found),
        current_(rawSettings(found.state)),
        modemLines_(modemLines) {}

  ~ComLine() override { restore(); }

  Status<void> setUp() {
    // A wish of the driver's queue sizes; a driver that keeps its own is no error.
    SetupComm(port(), 4096, 4096);
    COMMTIMEOUTS immediate{};
    immediate.ReadIntervalTimeout = MAXDWORD;
    if (!SetCommState(port(), &current_) || !SetCommTimeouts(port(), &immediate) ||
        !SetCommMask(port(), EV_RXCHAR)) {
      return Failure{name() + ": cannot set the line up: " + windowsErrorText(GetLastError())};
    }
    baud_ = current_.BaudRate;
    com_.start();
    return {};
  }

  void setBaud(std::uint32_t baud) override {
    if (failed()) return;
    current_.BaudRate = nearestTtySpeed(baud);
    if (!SetCommState(port(), &current_)) {
      fail("setting the speed failed: " + windowsErrorText(GetLastError()));
      return;
    }
    baud_ = current_.BaudRate;
    // Set at opening by the UART's divisor, so a line in use is always paced.
    setPace(baud_);
  }

  void setModemControl(bool dtr, bool rts) override {
    FdLine::setModemControl(dtr, rts);
    if (failed() || !modemLines_) return;
    // Kept in the settings too, so that setting the speed again leaves them as they are.
    current_.fDtrControl = dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    current_.fRtsControl = rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (escape(dtr ? SETDTR : CLRDTR)) escape(rts ? SETRTS : CLRRTS);
  }

 protected:
  bool farEndCts() override {
    if (!modemLines_) return true;
    DWORD status = 0;
    if (!GetCommModemStatus(port(), &status)) {
      const DWORD code = GetLastError();
      if (meansNoModemLines(code)) {
        modemLines_ = false;
        return true;
      }
      fail("reading CTS failed: " + windowsErrorText(code));
      return false;
    }
    return (status & MS_CTS_ON) != 0;
  }

  bool holdsWhileRtsDropped() const override { return !modemLines_; }

  // The driver takes kilobytes; its count of those it has not sent yet.
  std::optional<std::uint64_t> driverUnsentBytes() override {
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(port(), &errors, &status)) return std::nullopt;
    return std::uint64_t{status.cbOutQue};
  }

 private:
  HANDLE port() const { return com_.port(); }

  // One modem line set or cleared; false when the port has none or failed.
  bool escape(DWORD function) {
    if (EscapeCommFunction(port(), function)) return true;
    const DWORD code = GetLastError();
    if (meansNoModemLines(code)) {
      modemLines_ = false;
    } else {
      fail("setting the modem lines failed: " + windowsErrorText(code));
    }
    return false;
  }

  // Puts back what was found; a port that is gone takes nothing more.  Gathered bytes still go
  // out first, with the line's own settings: the closing waits for them at most as long as the
  // wire needs for a full write.
  void restore() {
    if (failed()) return;
    const DWORD waitMs = static_cast<DWORD>(ComChannel::kBufferSize * 10'000u / baud_ + 500u);
    for (int round = 0; round < 8 && queuedBytes() > 0 && !failed(); ++round) {
      com_.finishWriting(waitMs);
      sendGathered();
    }
    com_.finishWriting(waitMs);
    SetCommMask(port(), found_.eventMask);
    SetCommTimeouts(port(), &found_.timeouts);
    // The state found holds the modem lines found too (DTR and RTS control).
    SetCommState(port(), &found_.state);
  }

  ComChannel& com_;
  FoundSettings found_;
  DCB current_;
  DWORD baud_ = CBR_9600;
  bool modemLines_;
};

}  // namespace

std::string comOpenReason(unsigned long code) {
  const std::string words = windowsErrorText(code);
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY:
      return "no such port (" + words +
             "); is the adapter plugged in? Device Manager lists the ports under Ports (COM & LPT)";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return "busy (another program is using the port; " + words + ")";
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_HANDLE:
      return "not a serial port (" + words + ")";
    default:
      return words;
  }
}

OpenedLine openTtyLine(const std::string& name) {
  const std::string path = comPortDevicePath(name);
  if (path.empty()) return Failure{name + ": not the name of a COM port (COM3, \\\\.\\COM12)"};
  const HANDLE port = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) return Failure{name + ": " + comOpenReason(GetLastError())};
  auto refuse = [&](DWORD code) {
    Failure failure{name + ": " + comOpenReason(code)};
    CloseHandle(port);
    return failure;
  };
  FoundSettings found;
  found.state.DCBlength = sizeof found.state;
  if (!GetCommState(port, &found.state) || !GetCommTimeouts(port, &found.timeouts) ||
      !GetCommMask(port, &found.eventMask)) {
    const DWORD code = GetLastError();
    // Any other device answers that it takes no such request.
    return refuse(code == ERROR_SUCCESS ? ERROR_INVALID_FUNCTION : code);
  }
  bool modemLines = true;
  DWORD modem = 0;
  if (!GetCommModemStatus(port, &modem)) {
    const DWORD code = GetLastError();
    if (!meansNoModemLines(code)) return refuse(code);
    modemLines = false;
  }
  auto* channel = new ComChannel(port);
  auto line = std::make_unique<ComLine>(channel, name, found, modemLines);
  if (channel->setupError() != 0) {
    return Failure{name + ": cannot set the line up: " + windowsErrorText(channel->setupError())};
  }
  if (const Status<void> set = line->setUp(); !set) return Failure{set.reason()};
  return std::unique_ptr<Line>(std::move(line));
}

}  // namespace kvr7
