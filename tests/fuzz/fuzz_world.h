// What the image and command targets share: a PC on a virtual clock with a scripted keyboard, and
// a DOS whose C: drive is a scratch directory made once per fuzzing process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "link/serial_port.h"
#include "platform/base/environment.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "platform/terminal/keyboard.h"
#include "tests/fuzz/fuzz_check.h"

namespace kvr7::fuzz {

// The scratch directory of this process (made on first use, removed by the system's tmp rules).
// It lies in memory where the system has a memory file system, so that the saves' flushes to the
// disk cost no disk time.
inline const std::filesystem::path& scratchDirectory() {
  static const std::filesystem::path dir = [] {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(base) + "/kvr7-fuzz-XXXXXX";
      if (mkdtemp(pattern.data()) != nullptr) return std::filesystem::path(pattern);
    }
    return std::filesystem::temp_directory_path();
  }();
  return dir;
}

inline void writeHostFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(scratchDirectory() / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct World {
  explicit World(Program program) : link(pc, linkProfile(program)) {
    env.set("KVR7_DRIVES", "C=" + scratchDirectory().string());
    dos = std::make_unique<Dos>(env, scratchDirectory().string());
    dos->setCriticalErrorHandler([](int) { return CriticalAnswer::Fail; });
  }
  void wire(Line& line) {
    pc.wireCom(1, &line);
    link.port.baseAddress = kCom1Base;
    openSerialPort(link, 1, 9600);
  }
  ~World() {
    if (link.port.open) closeSerialPort(link);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  Pc pc{clock, keys};
  Link link;
  FakeEnvironment env;
  std::unique_ptr<Dos> dos;
};

}  // namespace kvr7::fuzz
