// Every programmer command of the link, answered by the fuzzer's bytes.
//
// Input: the command to run, flags (program, word-wide device, eraser state, when ESC is
// pressed), two 20-bit addresses and a byte value, then the programmer's answer lines (one per
// line end or ESC the PC sends).  A long operation that gets no usable answer is broken off by
// the ESC key, so every run ends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/command_set.h"
#include "link/link_startup.h"
#include "link/serial_port.h"
#include "platform/clock/clock.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_peer.h"

namespace {

using namespace kvr7;

struct Call {
  std::uint8_t command;
  bool kvr7;
  bool wordDevice;
  bool eraserOff;
  std::uint32_t start;
  std::uint32_t end;
  std::uint8_t value;
};

constexpr int kCommands = 22;

// A result that any operation may give: a status passed on, a category, never garbage above.
bool plausible(ResultCode r) {
  return r < 0x100 || r == result::kSendFailed || r == result::kReceiveFailed ||
         (r & 0xFF00u) == result::kUnexpectedStatus || r == result::kParameterError;
}

ResultCode run(Link& link, const Call& c) {
  OperationFields op;
  std::uint32_t address = 0;
  static const char* const kMnemonics[] = {"WT", "RD", "PG", "CP"};
  const DeviceMode mode = static_cast<DeviceMode>(c.value % 3);
  switch (c.command % kCommands) {
    case 0:
      return programmerOnline(link);
    case 1: {
      std::string version;
      return readRomVersion(link, version);
    }
    case 2: {
      DeviceStatusFields status;
      return readDeviceStatus(link, status);
    }
    case 3: {
      std::uint32_t last = 0;
      return selectDeviceType(link, c.value, " ABC", "X256", &last);
    }
    case 4:
      return setBufferStart(link, c.start);
    case 5:
      return setBufferType(link, c.value & 1u);
    case 6:
    case 7:
    case 8:
    case 9:
      return runDeviceOperation(link, kMnemonics[c.command % kCommands - 6], c.start, c.end, mode,
                                c.wordDevice, op);
    case 10:
      return blankCheck(link, c.start, c.end, c.wordDevice, op);
    case 11:
      return eraseDevice(link, c.value & 0x30u, c.start, c.end);
    case 12:
      return clearBuffer(link);
    case 13:
      return editBufferByte(link, c.start, c.value);
    case 14:
      return searchBuffer(link, c.start, c.end, c.value, &address);
    case 15:
      return fillBuffer(link, c.start, c.end, c.value, &address);
    case 16:
      return reverseBuffer(link, c.start, c.end, &address);
    case 17:
      return moveBuffer(link, c.start, c.end, c.value, &address);
    case 18: {
      // A range of up to 300 bytes into a buffer of exactly that size.
      const std::uint32_t count = c.end % 300u + 1u;
      std::vector<std::uint8_t> bytes(count);
      const std::uint32_t start = c.start & 0x7FFFFu;
      return readBufferBytes(link, start, start + count - 1u, bytes.data(), c.wordDevice);
    }
    case 19:
      return setEraser(link, c.eraserOff);
    case 20:
      return setProgrammerBaud(link);
    default: {
      std::string version;
      DeviceStatusFields status;
      CapturedOutputStream console;
      const ResultCode r = greetProgrammer(link, version, status, console);
      programmerOffline(link);
      return r;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  Call call{};
  call.command = in.byte();
  const std::uint8_t flags = in.byte();
  call.kvr7 = (flags & 1u) != 0;
  call.wordDevice = (flags & 2u) != 0;
  call.eraserOff = (flags & 4u) != 0;
  call.start = in.bytes(3) & 0xFFFFFu;
  call.end = in.bytes(3) & 0xFFFFFu;
  call.value = in.byte();
  // ESC goes in at 0 to 7 virtual seconds; a long operation notices it between its waits.
  const std::uint64_t escapeAtUs = std::uint64_t{(flags >> 3) & 7u} * 1000000u;

  VirtualClock clock;
  ScriptedKeyboard keys(clock);
  keys.press(27, escapeAtUs);
  Pc pc(clock, keys);
  fuzz::FuzzPeer peer(in.rest());
  pc.wireCom(1, &peer);
  Link link(pc, call.kvr7 ? kKvr7Profile : kKvr7cProfile);
  openSerialPort(link, 1, 9600);

  const ResultCode r = run(link, call);
  FUZZ_REQUIRE(plausible(r));
  FUZZ_REQUIRE(link.port.count <= kRingSize);
  closeSerialPort(link);
  return 0;
}
