#include "platform/dos/command_interpreter.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/base/text.h"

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

// Starts argv with the environment's strings and waits for it, as system() does: the caller
// ignores the terminal's interrupt and quit keys meanwhile, the child gets them.  The exit code,
// 128 + the signal that ended it, or -1 when it could not be started.
int spawnAndWait(const std::vector<std::string>& args, const Environment& env) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env.entries()) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int started = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  int result = -1;
  if (started == 0) {
    int status = 0;
    pid_t waited;
    do {
      waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid) {
      if (WIFEXITED(status)) {
        // The shell's own answer for a command it could not find or run.
        result = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        result = 128 + WTERMSIG(status);
      }
    }
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return result;
}

}  // namespace

void CommandInterpreter::registerBuiltin(std::string name, Builtin program) {
  builtins_[lower(trimmed(name))] = std::move(program);
}

std::string CommandInterpreter::shellPath() const {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const std::optional<std::string> value = env_.get(name);
    if (value && !value->empty()) return *value;
  }
  return "/bin/sh";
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
  // The host shell reads UTF-8.
  return spawnAndWait({shellPath(), "-c", utf8FromSjis(line)}, env_);
}

int CommandInterpreter::runInteractiveShell() {
  return spawnAndWait({shellPath()}, env_);
}

}  // namespace kvr7
