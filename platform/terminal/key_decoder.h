// Terminal bytes to the PC's key codes, without any input or output of its own.
//
// Both keyboards of the programs (kvr7c's controlling terminal and kvr7's full-screen terminal)
// read what the terminal sends and hand it to a decoder, together with the present time of the
// program's clock.  Keys come out as DOS reads them: a plain key as its byte (Enter 13, Backspace
// 8, ESC 27, control keys such as Ctrl-C as their control code), an extended key as 0 followed by
// its scan code.
//
// Understood: the cursor and editing keys in normal and application mode, the function keys of
// xterm, vt220 / rxvt ("ESC [ n ~"), the Linux console ("ESC [ [ A" .. "E") and tmux / screen,
// Shift-F1 to Shift-F10 (xterm's ";2" modifier, rxvt's "$", the console's F13 to F20), Shift-Tab,
// and optionally ESC followed by a digit as F1 to F10 (ESC 0 is F10), for terminals that give no
// function keys.  An escape sequence that is not known is swallowed whole.
//
// A lone ESC is held until escDelayMs has passed with nothing after it (a sequence split between
// two reads comes together meanwhile); then it counts as ESC, and what followed it as typed keys.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace kvr7 {

struct KeyDecoderOptions {
  std::uint32_t escDelayMs = 50;  // how long a lone ESC waits for the rest of a sequence
  bool escDigitKeys = false;      // ESC and a digit make F1 to F10
  bool utf8Text = false;          // typed UTF-8 characters become their CP932 bytes
};

// The ESC wait of the terminal library's convention: ESCDELAY (milliseconds) when it holds a
// number, else fallback.
std::uint32_t escDelayFromEnvironment(const char* escDelay, std::uint32_t fallback);

// Where the terminal says its cursor is, in answer to a position request ("ESC [ 6 n").
struct CursorReport {
  int row = 0;
  int column = 0;
};

class KeyDecoder {
 public:
  static constexpr std::uint64_t kNothingDue = ~std::uint64_t{0};

  explicit KeyDecoder(KeyDecoderOptions options = {}) : options_(options) {}

  // Bytes read from the terminal at time nowUs.
  void feed(std::string_view bytes, std::uint64_t nowUs);
  // Lets a held ESC count as ESC once its wait has passed at nowUs.
  void expire(std::uint64_t nowUs);
  // Decodes what is held as if nothing more will follow (the terminal is given back).
  void finish();
  // Forgets every key and every byte held.
  void discard();

  // A key code found without decoding (the Windows console hands over keys, not bytes), queued
  // after the keys decoded so far.
  void pushKey(int code) { codes_.push_back(code); }

  bool hasKey() const { return !codes_.empty(); }
  // The next key code, or -1.
  int takeKey();
  // Takes the first ESC key waiting together with every key before it; false (nothing taken)
  // when no ESC is waiting.
  bool takeThroughEscape();
  // When a held ESC will count as ESC, or kNothingDue when nothing is held.
  std::uint64_t dueUs() const;

  // While a cursor position request is outstanding, "ESC [ row ; column R" is its answer and not
  // a key (xterm's modified F3 looks the same).  The answer is kept for takeCursorReport().
  void expectCursorReport(bool expect) { expectReport_ = expect; }
  std::optional<CursorReport> takeCursorReport();

 private:
  enum class Step { Done, Incomplete };
  std::size_t decode(bool final);
  Step decodeOne(std::string_view bytes, std::size_t* used);
  Step decodeEscape(std::string_view bytes, std::size_t* used);
  Step decodeCsi(std::string_view bytes, std::size_t* used);
  Step decodeText(std::string_view bytes, std::size_t* used);
  void pushExtended(std::uint8_t scanCode);

  KeyDecoderOptions options_;
  std::string pending_;  // the start of a sequence or character not yet complete
  std::uint64_t pendingSinceUs_ = 0;
  std::deque<int> codes_;
  bool expectReport_ = false;
  std::optional<CursorReport> report_;
};

}  // namespace kvr7
