// The serial port driver: the 8250 UART programmed through its registers, interrupt-driven
// reception into a 4096-byte ring with RTS flow control, polled sending with a CTS handshake.
// Every wait is 1 ms through the PC's clock, at most linkTimeout + 1 times.
#pragma once

#include <cstdint>

#include "link/link_profile.h"
#include "link/wait_watch.h"
#include "platform/base/environment.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/pc.h"

namespace kvr7 {

inline constexpr std::uint16_t kRingSize = 4096;
inline constexpr std::uint16_t kRtsHighWater = 3840;
inline constexpr std::uint16_t kRtsLowWater = 16;

// The last line the driver took, for the words after a receive failure (link/no_answer.h): its
// first bytes, its length and whether it was found to be no answer (a line without a status, or
// one without a line end within its capacity).  Sending or taking a byte, or a wait that runs
// out, forgets the finding.
struct LineNote {
  static constexpr std::uint16_t kSampleSize = 16;
  std::uint8_t sample[kSampleSize] = {};
  std::uint16_t length = 0;  // bytes of the line, its line end not counted
  bool ended = false;        // the line had its line end
  bool noAnswer = false;     // the line was found to be no answer
};

struct SerialPort {
  std::uint16_t baseAddress = 0;
  std::uint8_t vectorNumber = 0;
  std::uint8_t picMaskBit = 0;
  InterruptVector savedVector;
  std::uint8_t modemControl = 0;
  std::uint8_t rtsRaised = 1;
  std::uint8_t ring[kRingSize] = {};
  std::uint16_t head = 0;
  std::uint16_t tail = 0;
  std::uint16_t count = 0;
  bool open = false;
  std::uint32_t droppedBytes = 0;  // bytes that found the ring full
  LineNote lastLine;
};

// Everything a link operation needs: the PC, the program's profile and the driver's record.
struct Link {
  Link(Pc& pcRef, const LinkProfile& profileRef);
  Pc& pc;
  const LinkProfile& profile;
  std::uint16_t linkTimeout;  // the profile's wait step limit: 12287 (kvr7) or 32767 (kvr7c)
  SerialPort port;
  WaitWatch watch;  // what ends a wait early (link/wait_watch.h)
};

// The COM port (1 or 2) the link's driver is opened on.
inline int linkPortNumber(const Link& link) {
  return link.port.baseAddress == kCom2Base ? 2 : 1;
}
// What the link's waits look at (link/wait_watch.h).
inline WaitContext waitContext(Link& link) {
  return WaitContext{link.pc, link.watch, linkPortNumber(link)};
}
inline bool waitMustEnd(Link& link, bool keysMayEnd) {
  return waitMustEnd(waitContext(link), keysMayEnd);
}
inline bool lineHasFailed(const Link& link) {
  return lineHasFailed(link.pc, linkPortNumber(link));
}
inline bool reopenFailedLine(Link& link) {
  return reopenFailedLine(link.pc, linkPortNumber(link));
}
inline bool takeBreakSignal(Link& link) {
  return takeBreakSignal(link.watch);
}

inline constexpr std::uint16_t linkTimeoutFor(Program p) {
  return linkProfile(p).waitStepLimit;
}

// 2 when told to use the second port, else the value of KVR7 if it is 1 or 2, else 1.
int choosePortNumber(bool useSecondPort, const Environment& env);
std::uint16_t portBaseAddress(int portNumber);
void openSerialPort(Link& link, int portNumber, std::uint32_t baudRate);
void closeSerialPort(Link& link);
// The divisor for a baud rate (12 for a rate not in the table).
std::uint16_t baudDivisor(std::uint32_t baudRate);

// The receive interrupt handler (installed by openSerialPort).
void receiveInterrupt(Link& link);

int sendByte(Link& link, std::uint8_t byte);  // 1 sent, 0 time-out
int sendText(Link& link, const char* text);   // 1 all sent, 0 a byte timed out
int takeByte(Link& link);                     // byte, or 0x100 when the ring is empty
int receiveByte(Link& link);                  // byte, or 0x100 after the waiting limit
// 1 line (NUL-terminated, line end removed), 0x100 time-out, 0x200 capacity without LF.
int receiveLine(Link& link, char* buffer, std::uint16_t capacity);
// How a watched wait ended: with what it waited for, after the waiting limit, with the capacity
// filled and no line end, or broken off before anything came, for the keyboard, a break signal,
// a dead line or the wait limit (waitMustEnd).
enum class WaitEnd { Arrived, TimedOut, NoLineEnd, BrokenOff };
// receiveLine for a watched wait.
WaitEnd receiveLineWatched(Link& link, char* buffer, std::uint16_t capacity);
std::uint16_t pendingBytes(const Link& link);
void flushInput(Link& link);
void setRts(Link& link, std::uint8_t on);

}  // namespace kvr7
