// The DOS command interpreter (COMSPEC) as the programs use it: run one command line, or an
// interactive shell that the user leaves with EXIT.
//
// Resident programs register themselves as built-in commands (the window engine answers "we",
// "we -d" and "we /d"); any other command line runs in the host shell named by COMSPEC, else
// SHELL, else /bin/sh (POSIX: "sh -c LINE"), or on Windows named by COMSPEC, else cmd.exe of the
// system directory ("cmd.exe /C LINE", on the program's console).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/base/environment.h"

namespace kvr7 {

class CommandInterpreter {
 public:
  explicit CommandInterpreter(const Environment& env) : env_(env) {}
  // A built-in program: gets the arguments after its name, returns the exit code.
  using Builtin = std::function<int(std::string_view arguments)>;
  void registerBuiltin(std::string name, Builtin program);

  // system(): runs the command line; the exit code, or -1 when it could not be started.
  int run(std::string_view commandLine);
  // spawn COMSPEC interactively and wait for it; -1 when it could not be started.  Around it the
  // caller restores and takes back the terminal.
  int runInteractiveShell();
  // The shell that runs: COMSPEC, else SHELL, else /bin/sh (Windows: COMSPEC, else cmd.exe in
  // the system directory).
  std::string shellPath() const;

 private:
  // Runs the command line (CP932, as the program has it) in the host's shell and waits for it:
  // the exit code, or -1 when the shell could not be started.
  int runInHostShell(std::string_view commandLine);

  const Environment& env_;
  std::map<std::string, Builtin> builtins_;
};

}  // namespace kvr7
