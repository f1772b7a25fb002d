#include "link/serial_port.h"

#include <algorithm>
#include <cstring>

#include "link/hex_fields.h"

namespace kvr7 {

namespace {

constexpr std::uint16_t kPicCommandPort = 0x20;
constexpr std::uint16_t kPicMaskPort = 0x21;
constexpr std::uint8_t kEndOfInterrupt = 0x20;
constexpr std::uint8_t kLineControl8N1 = 0x03;
constexpr std::uint8_t kModemControlOn = 0x0B;  // DTR, RTS, OUT2
constexpr std::uint8_t kModemControlRtsOff = 0x08;
constexpr std::uint8_t kRtsClearBits = 0x0A;
constexpr std::uint16_t kTimedOut = 0x100;
constexpr std::uint16_t kLineTooLong = 0x200;
// Within this file only: a wait that waitMustEnd ended (receiveByte and receiveLine report it as
// the time-out it stands for, receiveLineWatched as WaitEnd::BrokenOff).
constexpr int kEnded = 0x300;

std::uint8_t readRegister(Link& link, std::uint16_t offset) {
  return link.pc.ports().in(static_cast<std::uint16_t>(link.port.baseAddress + offset));
}

void writeRegister(Link& link, std::uint16_t offset, std::uint8_t value) {
  link.pc.ports().out(static_cast<std::uint16_t>(link.port.baseAddress + offset), value);
}

void waitOneMs(Link& link) {
  link.pc.clock().waitMs(1);
}

// Runs f with the CPU's interrupts held off, restoring the flag as it was (pushf/cli ... popf).
template <typename F>
void withInterruptsOff(Link& link, F f) {
  Cpu& cpu = link.pc.cpu();
  const bool wasEnabled = cpu.interruptsEnabled();
  cpu.disableInterrupts();
  f();
  if (wasEnabled) cpu.enableInterrupts();
}

// Up to linkTimeout + 1 attempts of takeByte, a 1 ms wait after each empty one but the last;
// kEnded when waitMustEnd ends the wait first (keysMayEnd: see there).
int receiveWithin(Link& link, bool keysMayEnd) {
  for (std::uint32_t attempt = 0;; ++attempt) {
    const int byte = takeByte(link);
    if (byte != kTimedOut) return byte;
    if (attempt >= link.linkTimeout) {
      link.port.lastLine.noAnswer = false;  // what came before is not what this wait met
      return kTimedOut;
    }
    if (waitMustEnd(link, keysMayEnd)) return kEnded;
    waitOneMs(link);
  }
}

// Waits for CTS: up to linkTimeout + 1 tests with a 1 ms wait after each failed one.  A dead line
// or an ending signal ends it as a time-out (see waitMustEnd); keys never do.
bool waitForCts(Link& link) {
  for (std::uint32_t test = 0; test <= link.linkTimeout; ++test) {
    if ((readRegister(link, uart::kMsr) & uart::kMsrCts) != 0) return true;
    if (waitMustEnd(link, false)) return false;
    waitOneMs(link);
  }
  return false;
}

// Notes the line taken into buffer (stored bytes, ended by its line end or not).
void noteLine(Link& link, const char* buffer, std::uint16_t stored, bool ended) {
  LineNote& note = link.port.lastLine;
  std::memcpy(note.sample, buffer, std::min<std::uint16_t>(stored, LineNote::kSampleSize));
  note.length = stored;
  note.ended = ended;
  note.noAnswer = !ended;  // a line without its end is no answer whoever takes it
}

// receiveLine's work: kEnded only for a watched wait ended before the line began.
int receiveLineWithin(Link& link, char* buffer, std::uint16_t capacity) {
  std::uint16_t freePlaces = capacity;
  std::uint16_t stored = 0;
  if (capacity == 0) return kLineTooLong;
  for (;;) {
    const int byte = receiveWithin(link, stored == 0);
    if (byte == kTimedOut || byte == kEnded) return byte;
    --freePlaces;
    buffer[stored] = static_cast<char>(byte);
    if (byte == '\n') {
      std::uint16_t end = stored;
      if (end > 0 && buffer[end - 1] == '\r') --end;
      buffer[end] = '\0';
      noteLine(link, buffer, end, true);
      return 1;
    }
    ++stored;
    if (freePlaces == 0) {
      noteLine(link, buffer, stored, false);
      return kLineTooLong;
    }
  }
}

}  // namespace

Link::Link(Pc& pcRef, const LinkProfile& profileRef)
    : pc(pcRef), profile(profileRef), linkTimeout(profileRef.waitStepLimit) {}

int choosePortNumber(bool useSecondPort, const Environment& env) {
  if (useSecondPort) return 2;
  const auto value = env.get("KVR7");
  if (value) {
    const std::int16_t port = decimalField(value->c_str());
    if (port == 1 || port == 2) return port;
  }
  return 1;
}

std::uint16_t portBaseAddress(int portNumber) {
  return portNumber == 1 ? kCom1Base : kCom2Base;
}

std::uint16_t baudDivisor(std::uint32_t baudRate) {
  switch (baudRate) {
    case 600:
      return 192;
    case 1200:
      return 96;
    case 2400:
      return 48;
    case 4800:
      return 24;
    case 9600:
      return 12;
    case 19200:
      return 6;
    case 38400:
      return 3;
    case 57600:
      return 2;
    case 115200:
      return 1;
    default:
      return 12;
  }
}

void openSerialPort(Link& link, int portNumber, std::uint32_t baudRate) {
  // Opening twice would save the driver's own handler as the one to put back.
  if (link.port.open) closeSerialPort(link);
  SerialPort& port = link.port;
  port.baseAddress = portBaseAddress(portNumber);

  writeRegister(link, uart::kLcr, 0);
  writeRegister(link, uart::kIer, 0);

  const int irq = portNumber == 1 ? kCom1Irq : kCom2Irq;
  port.picMaskBit = static_cast<std::uint8_t>(1u << irq);
  port.vectorNumber = static_cast<std::uint8_t>(irq + 8);

  InterruptVectorTable& vectors = link.pc.vectors();
  port.savedVector = vectors.get(port.vectorNumber);
  auto handler = [&link](Registers&) { receiveInterrupt(link); };
  const FarPtr address = link.pc.farMemory().mapProcedure([&link](std::span<const std::uint16_t>) {
    receiveInterrupt(link);
    return std::uint16_t{0};
  });
  vectors.set(port.vectorNumber, InterruptVector{address, handler});

  const std::uint8_t lineControl = readRegister(link, uart::kLcr);
  writeRegister(link, uart::kLcr, static_cast<std::uint8_t>(lineControl | uart::kLcrDlab));
  const std::uint16_t divisor = baudDivisor(baudRate);
  writeRegister(link, uart::kIer, 0);  // divisor latch high byte
  writeRegister(link, uart::kRbrThr, static_cast<std::uint8_t>(divisor & 0xFF));
  writeRegister(link, uart::kLcr, kLineControl8N1);
  writeRegister(link, uart::kIer, uart::kIerReceivedData);

  withInterruptsOff(link, [&] {
    port.modemControl = kModemControlOn;
    port.rtsRaised = 1;
    writeRegister(link, uart::kMcr, kModemControlOn);
  });

  withInterruptsOff(link, [&] {
    const std::uint8_t mask = link.pc.ports().in(kPicMaskPort);
    link.pc.ports().out(kPicMaskPort, static_cast<std::uint8_t>(mask & ~port.picMaskBit));
  });
  port.open = true;
}

void closeSerialPort(Link& link) {
  SerialPort& port = link.port;
  if (!port.open) return;
  withInterruptsOff(link, [&] {
    const std::uint8_t mask = link.pc.ports().in(kPicMaskPort);
    link.pc.ports().out(kPicMaskPort, static_cast<std::uint8_t>(mask | port.picMaskBit));
  });
  link.pc.vectors().set(port.vectorNumber, port.savedVector);
  port.savedVector = InterruptVector{};
  port.open = false;
}

// One received byte per interrupt into the ring; RTS is dropped near the top.  A byte that finds
// the ring full is read from the UART (so its interrupt ends) and counted as dropped: the ring's
// positions and count stay consistent.
void receiveInterrupt(Link& link) {
  SerialPort& port = link.port;
  const std::uint8_t identification = readRegister(link, uart::kIir);
  const std::uint8_t lineStatus = readRegister(link, uart::kLsr);
  if ((identification & uart::kIirReceivedData) != 0 && (lineStatus & uart::kLsrDataReady) != 0) {
    const std::uint8_t byte = readRegister(link, uart::kRbrThr);
    if (port.count < kRingSize) {
      port.ring[port.head] = byte;
      port.head = static_cast<std::uint16_t>((port.head + 1) % kRingSize);
      ++port.count;
    } else {
      ++port.droppedBytes;
    }
    if (port.count >= kRtsHighWater && port.rtsRaised == 1) setRts(link, 0);
  }
  link.pc.ports().out(kPicCommandPort, kEndOfInterrupt);
}

int sendByte(Link& link, std::uint8_t byte) {
  link.port.lastLine.noAnswer = false;
  for (std::uint32_t pass = 0; pass <= link.linkTimeout; ++pass) {
    if (!waitForCts(link)) return 0;
    if ((readRegister(link, uart::kLsr) & uart::kLsrThrEmpty) != 0) {
      writeRegister(link, uart::kRbrThr, byte);
      return 1;
    }
    if (waitMustEnd(link, false)) return 0;
    waitOneMs(link);
  }
  return 0;
}

int sendText(Link& link, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (sendByte(link, static_cast<std::uint8_t>(*p)) == 0) return 0;
  }
  return 1;
}

int takeByte(Link& link) {
  SerialPort& port = link.port;
  // The count, not head = tail, tells an empty ring from a full one.
  if (port.count == 0) return kTimedOut;
  port.lastLine.noAnswer = false;
  const std::uint8_t byte = port.ring[port.tail];
  port.tail = static_cast<std::uint16_t>((port.tail + 1) % kRingSize);
  // The count is shared with the handler: its decrement is made with the interrupt held off.
  withInterruptsOff(link, [&] { --port.count; });
  if (port.count <= kRtsLowWater && port.rtsRaised == 0) setRts(link, 1);
  return byte;
}

int receiveByte(Link& link) {
  const int byte = receiveWithin(link, false);
  return byte == kEnded ? kTimedOut : byte;
}

// A wait ended early counts as the time-out it stands for: no line came.
int receiveLine(Link& link, char* buffer, std::uint16_t capacity) {
  const int got = receiveLineWithin(link, buffer, capacity);
  return got == kEnded ? kTimedOut : got;
}

WaitEnd receiveLineWatched(Link& link, char* buffer, std::uint16_t capacity) {
  switch (receiveLineWithin(link, buffer, capacity)) {
    case 1:
      return WaitEnd::Arrived;
    case kEnded:
      return WaitEnd::BrokenOff;
    case kLineTooLong:
      return WaitEnd::NoLineEnd;
    default:
      return WaitEnd::TimedOut;
  }
}

std::uint16_t pendingBytes(const Link& link) {
  return link.port.count;
}

void flushInput(Link& link) {
  while (link.port.count > 0) {
    readRegister(link, uart::kLsr);
    readRegister(link, uart::kMsr);
    readRegister(link, uart::kIir);
    takeByte(link);
  }
}

void setRts(Link& link, std::uint8_t on) {
  SerialPort& port = link.port;
  withInterruptsOff(link, [&] {
    if (on != 0) {
      port.modemControl =
          static_cast<std::uint8_t>((port.modemControl & ~kModemControlOn) | kModemControlOn);
      port.rtsRaised = 1;
    } else {
      port.modemControl =
          static_cast<std::uint8_t>((port.modemControl & ~kRtsClearBits) | kModemControlRtsOff);
      port.rtsRaised = 0;
    }
    writeRegister(link, uart::kMcr, port.modemControl);
  });
}

}  // namespace kvr7
