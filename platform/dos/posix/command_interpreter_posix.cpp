#include "platform/dos/command_interpreter.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

#include "platform/base/text.h"

namespace kvr7 {
namespace {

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

std::string CommandInterpreter::shellPath() const {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const std::optional<std::string> value = env_.get(name);
    if (value && !value->empty()) return *value;
  }
  return "/bin/sh";
}

int CommandInterpreter::runInHostShell(std::string_view commandLine) {
  // The host shell reads UTF-8.
  return spawnAndWait({shellPath(), "-c", utf8FromSjis(commandLine)}, env_);
}

int CommandInterpreter::runInteractiveShell() {
  return spawnAndWait({shellPath()}, env_);
}

}  // namespace kvr7
