// Saving a buffer range of each kind while the programmer sends fuzzed records or bytes.
//
// Input: the kind, flags (program, ESC at once, how the programmer answers ESC, a disk that
// fails its writes), start and end address, a 32-bit offset, then what the programmer sends
// after the command line.  The file must be closed afterwards and a save must never report
// success unless the stream ended as the kind says it ends.
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/block_transfer.h"
#include "image/intel_hex.h"
#include "image/motorola_s.h"
#include "platform/terminal/console.h"
#include "tests/fuzz/fuzz_peer.h"
#include "tests/fuzz/fuzz_world.h"

namespace {

using namespace kvr7;

bool plausibleSaveResult(ResultCode r) {
  return r < 0x100 || r == result::kSendFailed || r == result::kReceiveFailed ||
         (r & 0xFF00u) == result::kUnexpectedStatus || r == result::kDiskFull ||
         r == result::kAddressError;  // a range that ends before it starts
}

// A successful text save ends with the kind's end record: the last line of the file.
bool endsWithEndRecord(ImageKind kind, const std::string& fileText) {
  if (fileText.size() < 2 || fileText.back() != '\n') return false;
  std::size_t from = fileText.find_last_of('\n', fileText.size() - 2);
  from = from == std::string::npos ? 0 : from + 1;
  std::string last = fileText.substr(from, fileText.size() - from - 1);
  if (!last.empty() && last.back() == '\r') last.pop_back();
  return kind == ImageKind::IntelHex ? isIntelHexEndRecord(last.c_str())
                                     : isMotorolaSEndRecord(last.c_str());
}

std::string readHostFile(const std::string& name) {
  std::string text;
  if (FILE* f = std::fopen((fuzz::scratchDirectory() / name).c_str(), "rb")) {
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
    std::fclose(f);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  static constexpr ImageKind kKinds[] = {ImageKind::IntelHex, ImageKind::MotorolaS,
                                         ImageKind::Binary};
  const ImageKind kind = kKinds[in.byte() % 3];
  const std::uint8_t flags = in.byte();
  std::uint32_t start = in.bytes(3) & 0xFFFFFu;
  std::uint32_t end = in.bytes(3) & 0xFFFFFu;
  const std::uint32_t offset = in.bytes(4);
  const Program program = (flags & 1u) != 0 ? Program::Kvr7 : Program::Kvr7c;
  if (kind == ImageKind::Binary) {
    // Up to 4 KB, so that every run is quick; a longer stream is cut short by the range.
    end = start + (end - start) % 4096u;
  }

  fuzz::World world(program);
  fuzz::FuzzPeer peer({});
  // The programmer starts sending at once after the command line; ESC gets the confirmation,
  // another status or nothing.
  static const char* const kEscapeAnswers[4] = {"34\n", "34\n", "S1:34\n", "05\n"};
  peer.setFirstReply(std::string(in.rest()));
  const std::string escapeAnswer = kEscapeAnswers[(flags >> 2) & 3u];
  peer.setFallback(escapeAnswer);
  world.wire(peer);
  if ((flags & 2u) != 0) world.keys.press(27, 0);

  static const char* const kNames[] = {"OUT.HEX", "OUT.S", "OUT.BIN"};
  const std::string name = kNames[kind == ImageKind::IntelHex    ? 0
                                  : kind == ImageKind::MotorolaS ? 1
                                                                 : 2];
  if ((flags & 0x10u) != 0) {
    world.dos->injectFault(fuzz::scratchDirectory().string(), critical::kWriteFault,
                           FaultOn::Write);
  }
  int error = 0;
  auto file = world.dos->open("C:\\" + name, saveFileMode(kind), &error);
  FUZZ_REQUIRE(file != nullptr);
  CapturedOutputStream console;
  const ResultCode r = saveImage(world.link, kind, *file, start, end, offset, &console);
  FUZZ_REQUIRE(plausibleSaveResult(r));
  FUZZ_REQUIRE(!file->isOpen());
  if (r == result::kOk && (flags & 2u) == 0 && (flags & 0x10u) == 0) {
    const std::string saved = readHostFile(name);
    if (kind == ImageKind::Binary) {
      // Exactly the range, and exactly the bytes the programmer sent: none made up.
      FUZZ_REQUIRE(saved.size() == std::size_t{end - start} + 1u);
      // (With nothing scripted the peer's answer to the command line is all there is.)
      const std::string sent = in.rest().empty() ? escapeAnswer : std::string(in.rest());
      FUZZ_REQUIRE(sent.substr(0, saved.size()) == saved);
    } else {
      FUZZ_REQUIRE(endsWithEndRecord(kind, saved));
    }
  }
  return 0;
}
