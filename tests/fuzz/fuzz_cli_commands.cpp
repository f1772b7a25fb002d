// kvr7c run on the fuzzer's commands, from a response file or typed at the prompt, against the
// in-process programmer simulator.
//
// Input: a flags byte, then the command text (its first four lines).  Flags: bit 0 the commands
// come from a response file (else standard input); bit 4 a garbled answer to one of the first
// commands, bits 5-7 which one.  The DOS shell command is turned into the command list, so that
// no process is started.  Drive C: is a scratch
// directory emptied before each run, so every run starts from the same disk.
//
// Everything runs on the virtual clock, the simulator with realistic timing.  ESC is pressed again
// and again: a pause ends, and a dump of the whole buffer or a long device operation is broken off
// after a row or a millisecond, so that an input costs about as much as the commands it holds
// (each settles for a third of a second on the line), and the fuzzer runs more than a thousand
// inputs a second instead of a few.  Completed long operations are left to the unit tests.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_loop.h"
#include "cli/controller.h"
#include "link/serial_port.h"
#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "programmer/sim_line.h"
#include "tests/fuzz/fuzz_world.h"

namespace {

using namespace kvr7;

constexpr std::uint64_t kKeyEveryUs = 1'000;
constexpr std::size_t kMostLines = 4;

void emptyScratchDirectory() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(fuzz::scratchDirectory(), ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

// ESC each millisecond of virtual time from firstKeyUs on, and then also at every second look:
// a loop that looks for ESC between steps that take no virtual time therefore still meets one,
// and a flush of the keyboard ends, since a key taken is followed by a look without one.
class EscapeKeyboard final : public Keyboard {
 public:
  EscapeKeyboard(const Clock& clock, std::uint64_t firstKeyUs)
      : clock_(clock), nextKeyUs_(firstKeyUs) {}
  bool keyWaiting() override {
    if (clock_.nowUs() >= nextKeyUs_ || (pressed_ && emptyLooks_ >= 1)) return true;
    ++emptyLooks_;
    return false;
  }
  int takeKey() override {
    if (!keyWaiting()) return -1;
    nextKeyUs_ = clock_.nowUs() + kKeyEveryUs;
    emptyLooks_ = 0;
    pressed_ = true;
    return 27;
  }

 private:
  const Clock& clock_;
  std::uint64_t nextKeyUs_;
  int emptyLooks_ = 0;
  bool pressed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (char& ch : text) {
    if (ch == '!') ch = '?';
  }
  // Every command costs a third of a second of settling on the line, so an input holds a few
  // commands and the fuzzer tries many inputs instead of long ones.
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && ++lines == kMostLines) text.resize(i + 1);
  }
  emptyScratchDirectory();

  VirtualClock clock;
  EscapeKeyboard keys(clock, kKeyEveryUs);
  Pc pc(clock, keys);
  Link link(pc, kKvr7cProfile);
  FakeEnvironment env;
  env.set("KVR7_DRIVES", "C=" + fuzz::scratchDirectory().string());
  env.set("COMSPEC", "/nonexistent/kvr7-fuzz-shell");
  Dos dos(env, fuzz::scratchDirectory().string());
  dos.setCriticalErrorHandler([](int) { return CriticalAnswer::Fail; });

  // Operations take their time, so that ESC breaks them off as it would on the wire; done at once,
  // a buffer clear alone would cost as much as thousands of parsed commands.
  SimOptions options;
  options.timing = SimTiming::Realistic;
  if ((flags & 16u) != 0) {
    // The greeting takes five commands; the input's own come from the sixth on.
    const auto nth = static_cast<std::uint32_t>(6u + (flags >> 5));
    options.faults.push_back(SimFault{SimFaultKind::Garbage, nth, 0, 0});
  }
  SimLine sim(clock, options);

  {
    CapturedOutputStream out, err, con;
    Console console{out, err, con};
    CommandInterpreter shell(env);
    StringLineInput input;
    Controller controller(link, console, dos, shell, input, env);
    controller.wirePort = [&pc, &sim](int port) {
      pc.wireCom(port, &sim);
      return Status<void>();
    };
    controller.keyboardPresent = true;

    std::vector<std::string> arguments;
    if ((flags & 1u) != 0) {
      fuzz::writeHostFile("R.TXT", text);
      arguments.push_back("@R.TXT");
    } else {
      input.append(text);
    }
    const int status = runKvr7c(controller, arguments);
    FUZZ_REQUIRE(status == 0 || status == 1);
    if (link.port.open) closeSerialPort(link);
  }
  // The response file may stay open until the program ends; nothing else may be left open.
  FUZZ_REQUIRE(dos.openFileCount() == 0);
  pc.wireCom(1, nullptr);
  pc.wireCom(2, nullptr);
  return 0;
}
