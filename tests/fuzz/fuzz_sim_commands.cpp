// The simulated programmer's command reader, fed the fuzzer's bytes as the PC's line.
//
// Input: a flags byte (simulator options from the input, a PC at another speed, RTS dropped for
// a while), then, when the options flag is set, an option text ended by a NUL, then the bytes the
// PC sends.  Each byte arrives a millisecond after the last; what the programmer sends is taken
// at once, up to a budget, and after the last byte its pending work is run to its end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "programmer/programmer.h"
#include "programmer/sim_options.h"

namespace {

using namespace kvr7;

constexpr std::size_t kOutputBudget = 1u << 17;
constexpr int kSettleRounds = 4000;

struct Drain {
  sim::Programmer& programmer;
  std::size_t taken = 0;
  // Takes what is due; false once the budget is spent.
  bool run(std::uint64_t t) {
    while (taken < kOutputBudget && programmer.takeByte(t) >= 0) ++taken;
    return taken < kOutputBudget;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  SimOptions options;
  if ((flags & 1u) != 0) {
    const std::size_t nul = rest.find('\0');
    const std::string_view text = rest.substr(0, nul);
    std::string error;
    SimOptions parsed;
    if (parseSimOptions(text, parsed, error)) options = parsed;
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
  }

  std::uint64_t t = 1000;
  sim::Programmer programmer(options, t);
  if ((flags & 2u) != 0) programmer.setPcBaud(4800);
  Drain drain{programmer};
  const std::size_t rtsDropAt = (flags & 4u) != 0 ? rest.size() / 2 : rest.size();
  const std::size_t rtsRaiseAt = rtsDropAt + (flags >> 4) * 4u;

  for (std::size_t i = 0; i < rest.size(); ++i) {
    t += 1000;
    if (i == rtsDropAt) programmer.setPcRts(false);
    if (i == rtsRaiseAt) programmer.setPcRts(true);
    programmer.receiveByte(static_cast<std::uint8_t>(rest[i]), t);
    programmer.advance(t);
    if (!drain.run(t)) return 0;
  }
  programmer.setPcRts(true);
  // Let the last command finish: jump from event to event.
  for (int round = 0; round < kSettleRounds; ++round) {
    const std::uint64_t next = programmer.nextEventUs();
    if (next == std::numeric_limits<std::uint64_t>::max()) break;
    t = std::max(t + 1000, next);
    programmer.advance(t);
    if (!drain.run(t)) break;
  }
  (void)programmer.busy();
  return 0;
}
