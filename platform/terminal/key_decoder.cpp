#include "platform/terminal/key_decoder.h"

#include <cstdlib>

#include "platform/base/text.h"
#include "platform/terminal/scan_codes.h"

namespace kvr7 {
namespace {

constexpr unsigned char kEsc = 27;

struct KeyName {
  int number;  // the parameter of "ESC [ n ~", or the final letter of the sequence
  std::uint8_t scanCode;
};

// "ESC [ n ~" (xterm, vt220, rxvt, the Linux console, tmux).  rxvt and the console send
// Shift-F1 to Shift-F10 as 23 to 34 (xterm's F11 and F12 share 23 and 24 and so read as
// Shift-F1 and Shift-F2).
constexpr KeyName kTildeKeys[] = {
    {1, scan::kHome},         {2, scan::kInsert},       {3, scan::kDelete},
    {4, scan::kEnd},          {5, scan::kPgUp},         {6, scan::kPgDn},
    {7, scan::kHome},         {8, scan::kEnd},          {11, scan::kF1},
    {12, scan::kF2},          {13, scan::kF3},          {14, scan::kF4},
    {15, scan::kF5},          {17, scan::kF6},          {18, scan::kF7},
    {19, scan::kF8},          {20, scan::kF9},          {21, scan::kF10},
    {23, scan::kShiftF1},     {24, scan::kShiftF1 + 1}, {25, scan::kShiftF1 + 2},
    {26, scan::kShiftF1 + 3}, {28, scan::kShiftF1 + 4}, {29, scan::kShiftF1 + 5},
    {31, scan::kShiftF1 + 6}, {32, scan::kShiftF1 + 7}, {33, scan::kShiftF1 + 8},
    {34, scan::kShiftF1 + 9}};

// Sequences ending in a letter: "ESC [ A", "ESC O P", "ESC [ 1 ; 5 C".
constexpr KeyName kLetterKeys[] = {{'A', scan::kUp},   {'B', scan::kDown},   {'C', scan::kRight},
                                   {'D', scan::kLeft}, {'H', scan::kHome},   {'F', scan::kEnd},
                                   {'P', scan::kF1},   {'Q', scan::kF2},     {'R', scan::kF3},
                                   {'S', scan::kF4},   {'Z', scan::kBackTab}};

template <std::size_t N>
std::uint8_t lookUp(const KeyName (&table)[N], int number) {
  for (const KeyName& k : table) {
    if (k.number == number) return k.scanCode;
  }
  return 0;
}

// A function key with Shift held becomes Shift-F1 .. Shift-F10.
std::uint8_t shifted(std::uint8_t scanCode, bool shift) {
  if (!shift || scanCode < scan::kF1 || scanCode > scan::kF10) return scanCode;
  return static_cast<std::uint8_t>(scan::kShiftF1 + (scanCode - scan::kF1));
}

// The numbers of a parameter string "a;b" (missing ones are 0).
struct Parameters {
  int first = 0;
  int second = 0;
  int count = 0;
};

Parameters parameters(std::string_view text) {
  Parameters p;
  int* target = &p.first;
  bool any = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (*target < 10000) *target = *target * 10 + (c - '0');
      any = true;
    } else if (c == ';') {
      ++p.count;
      any = false;
      if (target == &p.second) break;
      target = &p.second;
    }
  }
  if (any || p.count > 0) ++p.count;
  return p;
}

std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::uint32_t escDelayFromEnvironment(const char* escDelay, std::uint32_t fallback) {
  if (escDelay == nullptr || *escDelay == '\0') return fallback;
  char* end = nullptr;
  const long value = std::strtol(escDelay, &end, 10);
  if (*end != '\0' || value < 0 || value > 10000) return fallback;
  return static_cast<std::uint32_t>(value);
}

void KeyDecoder::feed(std::string_view bytes, std::uint64_t nowUs) {
  if (bytes.empty()) return;
  const bool wasHolding = !pending_.empty();
  pending_.append(bytes);
  const std::size_t consumed = decode(false);
  // The wait of what is held runs from the read that brought its first byte.
  if (!pending_.empty() && (!wasHolding || consumed > 0)) pendingSinceUs_ = nowUs;
}

void KeyDecoder::expire(std::uint64_t nowUs) {
  if (pending_.empty()) return;
  if (nowUs >= pendingSinceUs_ + std::uint64_t{options_.escDelayMs} * 1000u) decode(true);
}

void KeyDecoder::finish() {
  decode(true);
}

void KeyDecoder::discard() {
  pending_.clear();
  codes_.clear();
}

int KeyDecoder::takeKey() {
  if (codes_.empty()) return -1;
  const int code = codes_.front();
  codes_.pop_front();
  return code;
}

bool KeyDecoder::takeThroughEscape() {
  for (std::size_t i = 0; i < codes_.size(); ++i) {
    if (codes_[i] == 0) {
      ++i;  // an extended key: its scan code is no key of its own
    } else if (codes_[i] == 27) {
      codes_.erase(codes_.begin(), codes_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return true;
    }
  }
  return false;
}

std::uint64_t KeyDecoder::dueUs() const {
  if (pending_.empty()) return kNothingDue;
  return pendingSinceUs_ + std::uint64_t{options_.escDelayMs} * 1000u;
}

std::optional<CursorReport> KeyDecoder::takeCursorReport() {
  std::optional<CursorReport> r = report_;
  report_.reset();
  return r;
}

void KeyDecoder::pushExtended(std::uint8_t scanCode) {
  codes_.push_back(0);
  codes_.push_back(scanCode);
}

// Decodes what is held into key codes and keeps an incomplete sequence.  final: nothing more will
// follow, so an incomplete sequence is a lone ESC and what was typed after it.  Returns how many
// bytes were used.
std::size_t KeyDecoder::decode(bool final) {
  std::size_t pos = 0;
  while (pos < pending_.size()) {
    std::size_t used = 0;
    const std::string_view rest(pending_.data() + pos, pending_.size() - pos);
    if (decodeOne(rest, &used) == Step::Incomplete) {
      if (!final) break;
      if (static_cast<unsigned char>(rest[0]) == kEsc) codes_.push_back(kEsc);
      used = 1;  // a cut UTF-8 character is dropped
    }
    pos += used;
  }
  pending_.erase(0, pos);
  return pos;
}

KeyDecoder::Step KeyDecoder::decodeOne(std::string_view bytes, std::size_t* used) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == kEsc) return decodeEscape(bytes, used);
  if (first >= 0x80 && options_.utf8Text) return decodeText(bytes, used);
  *used = 1;
  if (first == 0x7F) {
    codes_.push_back(8);  // the terminal's Backspace is DOS's BS
  } else if (first == '\n') {
    codes_.push_back(13);  // Enter on a terminal that sends LF
  } else {
    codes_.push_back(first);
  }
  return Step::Done;
}

KeyDecoder::Step KeyDecoder::decodeEscape(std::string_view bytes, std::size_t* used) {
  if (bytes.size() < 2) return Step::Incomplete;
  const char kind = bytes[1];
  if (kind == '[') return decodeCsi(bytes, used);
  if (kind == 'O') {
    // "ESC O P", or with a modifier before the letter ("ESC O 2 P").
    std::size_t i = 2;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') ++i;
    if (i == bytes.size()) return Step::Incomplete;
    const Parameters p = parameters(bytes.substr(2, i - 2));
    if (const std::uint8_t key = lookUp(kLetterKeys, bytes[i]))
      pushExtended(shifted(key, p.first == 2));
    *used = i + 1;
    return Step::Done;
  }
  if (options_.escDigitKeys && kind >= '0' && kind <= '9') {
    pushExtended(kind == '0' ? scan::kF10 : static_cast<std::uint8_t>(scan::kF1 + (kind - '1')));
    *used = 2;
    return Step::Done;
  }
  codes_.push_back(kEsc);  // ESC and then an ordinary key
  *used = 1;
  return Step::Done;
}

KeyDecoder::Step KeyDecoder::decodeCsi(std::string_view bytes, std::size_t* used) {
  if (bytes.size() < 3) return Step::Incomplete;
  if (bytes[2] == '[') {  // the Linux console's F1 to F5
    if (bytes.size() < 4) return Step::Incomplete;
    if (bytes[3] >= 'A' && bytes[3] <= 'E') {
      pushExtended(static_cast<std::uint8_t>(scan::kF1 + (bytes[3] - 'A')));
    }
    *used = 4;
    return Step::Done;
  }
  // ESC [ parameters (0x30-0x3F) intermediates (0x20-0x2F) final (0x40-0x7E)
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  const std::size_t parametersEnd = i;
  // rxvt ends its shifted keys in "$", which is otherwise an intermediate byte.
  const bool rxvtShift = i < bytes.size() && bytes[i] == '$';
  while (!rxvtShift && i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i == bytes.size()) return Step::Incomplete;
  const char final = bytes[i];
  if ((final < 0x40 || final > 0x7E) && !rxvtShift) {
    codes_.push_back(kEsc);  // not a sequence: ESC, then the bytes as typed
    *used = 1;
    return Step::Done;
  }
  *used = i + 1;
  const Parameters p = parameters(bytes.substr(2, parametersEnd - 2));
  if (final == 'R' && expectReport_ && p.count == 2) {
    report_ = CursorReport{p.first, p.second};
    expectReport_ = false;
    return Step::Done;
  }
  const bool shift = p.count == 2 && p.second == 2;
  std::uint8_t key = 0;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    key = shifted(lookUp(kTildeKeys, p.first), shift || final == '$');
  } else {
    key = shifted(lookUp(kLetterKeys, final), shift);
  }
  if (key != 0) pushExtended(key);
  return Step::Done;
}

KeyDecoder::Step KeyDecoder::decodeText(std::string_view bytes, std::size_t* used) {
  const std::size_t n = utf8Length(static_cast<unsigned char>(bytes[0]));
  *used = 1;
  if (n == 0) return Step::Done;  // not the start of a character: dropped
  if (bytes.size() < n) return Step::Incomplete;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(bytes[k]) & 0xC0) != 0x80) return Step::Done;
  }
  for (const char b : sjis(bytes.substr(0, n))) codes_.push_back(static_cast<unsigned char>(b));
  *used = n;
  return Step::Done;
}

}  // namespace kvr7
