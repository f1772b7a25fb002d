// One transfer through the PC programs' own link and image code over a real line, at any speed
// the UART's divisor gives (kvr7c itself takes -S up to 38400 only).  line_rate.sh uses it for the
// speeds kvr7c refuses.
//
//   line_rate_driver [--kvr7] LINE BAUD lb FILE | sb FILE END | lh FILE | sh FILE END |
//                    ls FILE | ss FILE END | d END
//
// LINE is a device path (for example the pty of kvr7sim) or rfc2217://HOST:PORT[?OPTIONS], a
// network serial server as kvr7c takes it in KVR7_COM1; END the last buffer address in hex.  The
// driver opens the port at BAUD, runs the transfer as kvr7c does (its progress lines go nowhere),
// prints "OK" or the result code and exits 0 on success.  --kvr7 runs it as kvr7 does (its
// waiting limit of 12.3 s and its own transfer rules) instead of as kvr7c.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/block_transfer.h"
#include "link/command_set.h"
#include "link/serial_port.h"
#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/lines/rfc2217_line.h"
#include "platform/lines/tty_line.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"

namespace kvr7 {
namespace {

class DiscardStream final : public OutputStream {
 public:
  void write(std::string_view text) override { (void)text; }
};

int usage() {
  std::fputs(
      "usage: line_rate_driver [--kvr7] LINE BAUD lb FILE | sb FILE END | lh FILE | sh FILE END"
      " | ls FILE | ss FILE END | d END\n",
      stderr);
  return 2;
}

// The file's directory becomes drive C:, so that the DOS layer opens it by its plain name.
struct Files {
  FakeEnvironment env;
  std::unique_ptr<Dos> dos;
  std::string name;
  explicit Files(const std::string& path) {
    const std::filesystem::path p = std::filesystem::absolute(path);
    env.set("KVR7_DRIVES", "C=" + p.parent_path().string());
    dos = std::make_unique<Dos>(env, p.parent_path().string());
    name = "C:\\" + p.filename().string();
  }
};

ResultCode dump(Link& link, std::uint32_t end) {
  std::uint8_t row[16];
  for (std::uint32_t first = 0; first <= end; first += 16) {
    const std::uint32_t last = std::min(first + 15, end);
    if (const ResultCode r = readBufferBytes(link, first, last, row, false); r != 0) return r;
  }
  return 0;
}

// A device path, or a network serial server after "rfc2217://".
OpenedLine openLine(const std::string& name) {
  constexpr std::string_view kRfc2217Prefix = "rfc2217://";
  if (name.rfind(kRfc2217Prefix, 0) == 0) {
    return openRfc2217Line(name.substr(kRfc2217Prefix.size()));
  }
  return openTtyLine(name);
}

int run(int argc, char** argv) {
  const bool asKvr7 = argc > 1 && std::string_view(argv[1]) == "--kvr7";
  if (asKvr7) {
    --argc;
    ++argv;
  }
  if (argc < 4) return usage();
  const std::string device = argv[1], op = argv[3];
  const auto baud = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const bool needsFile = op != "d";
  const bool needsEnd = op == "sb" || op == "sh" || op == "ss" || op == "d";
  if (argc != 4 + (needsFile ? 1 : 0) + (needsEnd ? 1 : 0)) return usage();
  const auto end = static_cast<std::uint32_t>(std::strtoul(argv[argc - 1], nullptr, 16));

  OpenedLine opened = openLine(device);
  if (!opened) {
    std::fprintf(stderr, "line_rate_driver: %s\n", opened.reason().c_str());
    return 1;
  }
  std::unique_ptr<Line> line = opened.take();
  RealClock clock;
  NoKeyboard keyboard;
  Pc pc(clock, keyboard);
  pc.wireCom(1, line.get());
  Link link(pc, asKvr7 ? kKvr7Profile : kKvr7cProfile);
  link.port.baseAddress = kCom1Base;
  openSerialPort(link, 1, baud);
  flushInput(link);

  DiscardStream progress;
  ResultCode result = 0;
  if (op == "d") {
    result = dump(link, end);
  } else {
    Files files(argv[4]);
    const bool load = op[0] == 'l';
    const ImageKind kind = op[1] == 'b'   ? ImageKind::Binary
                           : op[1] == 's' ? ImageKind::MotorolaS
                                          : ImageKind::IntelHex;
    auto file = files.dos->open(files.name, load ? loadFileMode(kind) : saveFileMode(kind));
    if (!file) {
      result = 0x8000;
    } else if (load) {
      result = loadImage(link, kind, *file, 0, &progress);
    } else {
      result = saveImage(link, kind, *file, 0, end, 0, &progress);
    }
  }
  closeSerialPort(link);
  pc.wireCom(1, nullptr);
  if (result != 0) {
    std::printf("result %04X\n", result);
    return 1;
  }
  std::printf("OK\n");
  return 0;
}

}  // namespace
}  // namespace kvr7

int main(int argc, char** argv) {
  return kvr7::run(argc, argv);
}
