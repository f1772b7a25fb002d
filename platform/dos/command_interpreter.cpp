// The command interpreter's own part: the built-in programs come first; any other command line
// goes to the host's shell (posix/command_interpreter_posix.cpp,
// windows/command_interpreter_windows.cpp).
#include "platform/dos/command_interpreter.h"

#include <algorithm>

namespace kvr7 {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

void CommandInterpreter::registerBuiltin(std::string name, Builtin program) {
  builtins_[lower(trimmed(name))] = std::move(program);
}

int CommandInterpreter::run(std::string_view commandLine) {
  const std::string_view line = trimmed(commandLine);
  const std::string key = lower(line);
  // The longest registered name that the line starts with, as a whole word, wins: "we -d"
  // before "we".
  const Builtin* best = nullptr;
  std::size_t bestLength = 0;
  for (const auto& [name, program] : builtins_) {
    if (name.empty() || key.compare(0, name.size(), name) != 0) continue;
    const bool wholeWord =
        key.size() == name.size() || key[name.size()] == ' ' || key[name.size()] == '\t';
    if (wholeWord && name.size() >= bestLength) {
      best = &program;
      bestLength = name.size();
    }
  }
  if (best != nullptr) return (*best)(trimmed(line.substr(bestLength)));
  return runInHostShell(line);
}

}  // namespace kvr7
