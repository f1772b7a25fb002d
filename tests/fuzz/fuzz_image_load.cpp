// Loading a fuzzed image file of each kind into a programmer that accepts the load.
//
// Input: the kind, flags (program, ESC at once, how the programmer answers), a 32-bit offset, the
// line after which the programmer stops the load and the status it stops with, then the file's
// bytes.  The programmer answers the command line with the acceptance, stays quiet while the
// file streams in, and gives its final answer once the PC has gone quiet and waits for it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "image/block_transfer.h"
#include "platform/terminal/console.h"
#include "tests/fuzz/fuzz_peer.h"
#include "tests/fuzz/fuzz_world.h"

namespace {

using namespace kvr7;

class LoadPeer final : public Line {
 public:
  LoadPeer(const Clock& clock, std::string acceptance, std::string finalAnswer,
           std::size_t stopAfterLine, std::string stopStatus)
      : clock_(clock),
        acceptance_(std::move(acceptance)),
        final_(std::move(finalAnswer)),
        stopAfterLine_(stopAfterLine),
        stop_(std::move(stopStatus)) {}

  void setBaud(std::uint32_t) override {}
  void setModemControl(bool, bool rts) override { rts_ = rts; }
  bool cts() override { return true; }
  bool writeByte(std::uint8_t byte) override {
    lastWriteUs_ = clock_.nowUs();
    answeredQuiet_ = false;
    if (byte == 0x1B) {
      queue("34\n");
    } else if (byte == '\n') {
      ++lineFeeds_;
      if (lineFeeds_ == 1) queue(acceptance_);
      if (stopAfterLine_ != 0 && lineFeeds_ == stopAfterLine_ + 1) queue(stop_);
    }
    return true;
  }
  int readByte() override {
    // The PC has sent all it will and waits: the final answer.
    if (incoming_.empty() && !answeredQuiet_ && lineFeeds_ > 0 &&
        clock_.nowUs() >= lastWriteUs_ + 3000u) {
      answeredQuiet_ = true;
      queue(final_);
    }
    if (!rts_ || incoming_.empty()) return -1;
    const int b = incoming_.front();
    incoming_.pop_front();
    return b;
  }

 private:
  void queue(std::string_view text) {
    for (char c : text) incoming_.push_back(static_cast<std::uint8_t>(c));
  }
  const Clock& clock_;
  std::string acceptance_, final_;
  std::size_t stopAfterLine_;
  std::string stop_;
  std::size_t lineFeeds_ = 0;
  std::uint64_t lastWriteUs_ = 0;
  bool answeredQuiet_ = false;
  bool rts_ = true;
  std::deque<std::uint8_t> incoming_;
};

bool plausibleLoadResult(ResultCode r) {
  return r < 0x100 || r == result::kSendFailed || r == result::kReceiveFailed ||
         (r & 0xFF00u) == result::kUnexpectedStatus || r == result::kFileError ||
         r == result::kFormatError;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  static constexpr ImageKind kKinds[] = {ImageKind::IntelHex, ImageKind::MotorolaS,
                                         ImageKind::Binary};
  const ImageKind kind = kKinds[in.byte() % 3];
  const std::uint8_t flags = in.byte();
  const std::uint32_t offset = in.bytes(4);
  const std::size_t stopAfterLine = in.byte();
  const std::uint8_t stopStatus = in.byte();
  const Program program = (flags & 1u) != 0 ? Program::Kvr7 : Program::Kvr7c;

  // Most runs get a plain acceptance and a plain final answer.
  static const char* const kAcceptances[8] = {"01\n", "01\n", "01\n", "01\r\n",
                                              "00\n", "01:",  "13\n", "\n01\n"};
  static const char* const kFinals[8] = {"00\n", "00\n", "00\r\n", "30\n",
                                         "13\n", "34\n", "05\n",   "00:"};
  char stop[4];
  stop[0] = "0123456789ABCDEF"[stopStatus >> 4];
  stop[1] = "0123456789ABCDEF"[stopStatus & 15u];
  stop[2] = '\n';
  stop[3] = '\0';
  const std::size_t accept = (flags >> 4) & 7u;
  const std::size_t finish = (flags >> 1) & 7u;
  fuzz::World world(program);
  LoadPeer peer(world.clock, kAcceptances[accept], kFinals[finish], stopAfterLine, stop);
  world.wire(peer);
  if ((flags & 0x80u) != 0) world.keys.press(27, 0);

  static const char* const kNames[] = {"IN.HEX", "IN.S", "IN.BIN"};
  const char* name = kNames[kind == ImageKind::IntelHex ? 0 : kind == ImageKind::MotorolaS ? 1 : 2];
  fuzz::writeHostFile(name, in.rest());
  int error = 0;
  auto file = world.dos->open(std::string("C:\\") + name, loadFileMode(kind), &error);
  FUZZ_REQUIRE(file != nullptr);
  CapturedOutputStream console;
  const ResultCode r = loadImage(world.link, kind, *file, offset, &console);
  FUZZ_REQUIRE(plausibleLoadResult(r));
  FUZZ_REQUIRE(!file->isOpen());
  // An accepted HEX load whose first line is not a record stops there with a format error (a
  // Ctrl-Z first ends the text at once, so the file has no line at all).
  const std::string_view body = in.rest();
  if (kind == ImageKind::IntelHex && accept <= 3 && (flags & 0x80u) == 0 && !body.empty() &&
      body[0] != ':' && body[0] != 0x1A) {
    FUZZ_REQUIRE(r == result::kFormatError);
  }
  return 0;
}
