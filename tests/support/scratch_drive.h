// Drive C: of the DOS layer on a fresh directory, every critical error recorded and failed (as a
// user who answers Fail), for the tests of what a transfer saves and loads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/environment.h"
#include "platform/dos/dos.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_directory.h"

namespace kvr7::support {

struct ScratchDrive {
  explicit ScratchDrive(const std::string& prefix) : scratch(prefix) {
    env.set("KVR7_DRIVES", "C=" + dir.string());
    dos = std::make_unique<Dos>(env, dir.string());
    // DOS starts on the drive of the host's working directory, which on Windows is a drive of
    // its own: these tests start on C:.
    dos->setCurrentDrive('C');
    dos->setCriticalErrorHandler([this](int code) {
      criticalErrors.push_back(code);
      return CriticalAnswer::Fail;
    });
  }
  ScratchDrive(const ScratchDrive&) = delete;
  ScratchDrive& operator=(const ScratchDrive&) = delete;

  std::filesystem::path hostFile(const std::string& name) const { return dir / name; }
  void writeHostFile(const std::string& name, const std::string& bytes) const {
    writeFile(hostFile(name), bytes);
  }
  std::string readHostFile(const std::string& name) const { return readFile(hostFile(name)); }
  // Opens C:\name; fails the test when it cannot be opened.
  std::unique_ptr<DosFile> open(const std::string& name, FileMode mode) {
    int error = 0;
    auto file = dos->open("C:\\" + name, mode, &error);
    EXPECT_NE(file, nullptr) << name << " DOS error " << error;
    return file;
  }

  TempDirectory scratch;
  std::filesystem::path dir = scratch.path;
  FakeEnvironment env;
  std::unique_ptr<Dos> dos;
  std::vector<int> criticalErrors;  // codes the critical-error handler was run with
};

}  // namespace kvr7::support
