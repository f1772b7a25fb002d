// kvr7c run on the fuzzer's commands, from a response file or typed at the prompt, against the
// in-process programmer simulator.
//
// Input: a flags byte (response file or standard input; which keys get pressed now and then;
// a simulator that loses a command), then the command text.  The DOS shell command is turned into
// the command list, so that no process is started.  Drive C: is a scratch directory emptied
// before each run, so every run starts from the same disk.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_loop.h"
#include "cli/controller.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"
#include "programmer/sim_line.h"
#include "tests/fuzz/fuzz_world.h"

namespace {

using namespace kvr7;

void emptyScratchDirectory() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(fuzz::scratchDirectory(), ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (char& ch : text) {
    if (ch == '!') ch = '?';
  }
  emptyScratchDirectory();

  fuzz::World world(Program::Kvr7c);
  world.env.set("COMSPEC", "/nonexistent/kvr7-fuzz-shell");
  // A key now and then, so that pauses end and long operations may be broken off.
  const int key = (flags & 2u) != 0 ? 27 : 'y';
  for (std::uint64_t i = 1; i <= 64; ++i) world.keys.press(key, i * 2'000'000u);

  SimOptions options;
  if ((flags & 4u) != 0) options.faults.push_back(SimFault{SimFaultKind::Silence, 3, 0, 0});
  SimLine sim(world.clock, options);

  {
    CapturedOutputStream out, err, con;
    Console console{out, err, con};
    CommandInterpreter shell(world.env);
    StringLineInput input;
    Controller controller(world.link, console, *world.dos, shell, input, world.env);
    controller.wirePort = [&world, &sim](int port) {
      world.pc.wireCom(port, &sim);
      return std::string();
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
  }
  // The response file may stay open until the program ends; nothing else may be left open.
  FUZZ_REQUIRE(world.dos->openFileCount() == 0);
  world.pc.wireCom(1, nullptr);
  world.pc.wireCom(2, nullptr);
  return 0;
}
