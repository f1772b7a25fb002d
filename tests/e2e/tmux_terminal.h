// A real terminal for the end-to-end tests of kvr7: a private tmux server with one 80x25 window
// running an interactive /bin/sh.  Tests type keys with send-keys and read the screen with
// capture-pane.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_contents.h"

extern char** environ;

namespace kvr7::e2e {

// A wait looks at the screen this often, this far apart, before it gives up (about 15 s).
inline constexpr int kScreenPollTries = 150;
inline constexpr auto kScreenPollPause = std::chrono::milliseconds(100);
// A key that got no answer within 2 s is sent again.
inline constexpr int kTriesPerPress = 20;

using support::readFile;

// The lines of bytes the PC sent, each without its CR LF.
inline std::vector<std::string> commandLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : bytes) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

// A program run to its end: its exit status (-1 when it did not exit by itself) and standard
// output.
struct ProgramRun {
  int status = -1;
  std::string output;
};

inline ProgramRun runProgram(const std::vector<std::string>& args, char** envp) {
  ProgramRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), envp);
    _exit(127);
  }
  ::close(fds[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  return run;
}

// The installed tmux, or "" when there is none.
// The exit code a script run in the terminal wrote to dir/rc ("echo $? > rc.tmp; mv rc.tmp rc",
// so that it is never read half written); -1 when none came within tries looks.
inline int exitCodeIn(const std::filesystem::path& dir, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (std::filesystem::exists(dir / "rc")) return std::atoi(readFile(dir / "rc").c_str());
    std::this_thread::sleep_for(kScreenPollPause);
  }
  return -1;
}

// Writes dir/run.sh: kvr7 (program) started in disk, drive D:, on the built-in simulator in
// UTF-8 with further NAME=VALUE words of environment, no core files, its exit code left for
// exitCodeIn(dir).
inline void writeKvr7RunScript(const std::filesystem::path& dir, const std::filesystem::path& disk,
                               const std::string& program, const std::string& environment) {
  std::ofstream(dir / "run.sh") << "cd " << disk.string() << "\nulimit -c 0\n"
                                << "env PATH=/usr/bin:/bin KVR7_COM1=sim KVR7_CODEPAGE=utf-8"
                                << " KVR7_DRIVES=D=" << disk.string() << " COMSPEC=/bin/sh "
                                << environment << " " << program << "\n"
                                << "echo $? > " << (dir / "rc.tmp").string() << "\n"
                                << "mv " << (dir / "rc.tmp").string() << " "
                                << (dir / "rc").string() << "\n";
}

inline std::string findTmux() {
  for (const char* path : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// The server runs in a UTF-8 locale with nothing of the caller's tmux or kvr7 settings in its
// environment, and is killed when the terminal goes.
class TmuxTerminal {
 public:
  // The shell reads its prompt from a start-up file in directory (an imported PS1 is not
  // always taken).  Every wait looks at the screen up to tries times.
  TmuxTerminal(std::string tmux, const std::filesystem::path& directory,
               int tries = kScreenPollTries)
      : tmux_(std::move(tmux)), tries_(tries) {
    socket_ = directory.filename().string();  // unique, as the directory is
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("TMUX", 0) == 0 || entry.rfind("LC_", 0) == 0 ||
          entry.rfind("LANG=", 0) == 0 || entry.rfind("ENV=", 0) == 0 ||
          entry.rfind("PS1=", 0) == 0 || entry.rfind("KVR7", 0) == 0) {
        continue;
      }
      env_.push_back(entry);
    }
    const std::filesystem::path startup = directory / "shrc";
    startup_ = startup.string();
    std::ofstream(startup) << "PS1='" << kPrompt << "'\n";
    env_.push_back("LC_ALL=C.UTF-8");
    env_.push_back("KVR7_HINTS=0");  // the described reports alone, unless a test asks
    env_.push_back("TMUX_TMPDIR=" + directory.string());  // the socket goes with the directory
    env_.push_back("ENV=" + startup.string());
    for (std::string& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  ~TmuxTerminal() { tmux({"kill-server"}); }
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  // The prompt as set, and as the screen shows it (without the trailing blank).
  static constexpr const char* kPrompt = "e2e$ ";
  static constexpr const char* kPromptShown = "e2e$";

  // The interactive shell: /bin/sh, or bash, which puts its own terminal modes back whenever a
  // job stops (as a user's login shell mostly does).
  enum class Shell { Posix, Bash };

  // True when the server runs and the shell shows its prompt.
  bool start(Shell shell = Shell::Posix) {
    const std::string command =
        shell == Shell::Bash ? "bash --noprofile --rcfile " + startup_ + " -i" : "/bin/sh -i";
    return tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "main", command}).status == 0 &&
           waitForText(kPromptShown);
  }
  // Keys by their tmux names ("F9", "Escape", "Enter", "Down") or single characters.
  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"send-keys", "-t", "main"};
    args.insert(args.end(), names.begin(), names.end());
    tmux(args);
  }
  // Text typed as it is.
  void type(const std::string& text) { tmux({"send-keys", "-t", "main", "-l", text}); }
  // Text typed as it is, followed by Enter.
  void typeLine(const std::string& text) {
    type(text);
    keys({"Enter"});
  }
  void resize(int columns, int rows) {
    tmux(
        {"resize-window", "-t", "main", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  }
  // The visible screen as text, or with its colours as escape sequences.
  std::string screen() { return tmux({"capture-pane", "-p", "-t", "main"}).output; }
  std::string styledScreen() { return tmux({"capture-pane", "-p", "-e", "-t", "main"}).output; }

  // A value tmux keeps of the pane, e.g. "cursor_flag" (1: cursor shown) or "alternate_on".
  std::string paneValue(const std::string& name) {
    std::string value = tmux({"display-message", "-p", "-t", "main", "#{" + name + "}"}).output;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  // Looks at the screen until the condition holds, then until the program has finished drawing
  // (two looks a pause apart see the same picture, colours included), so that what a test reads
  // next is the whole screen and not one caught half drawn on a slow build; false after the last
  // try (by default the terminal's number of tries).
  bool waitFor(const std::function<bool(const std::string&)>& condition, int tries = 0) {
    const int limit = tries > 0 ? tries : tries_;
    for (int i = 0; i < limit; ++i) {
      if (condition(screen())) {
        settle();
        return true;
      }
      std::this_thread::sleep_for(kScreenPollPause);
    }
    return false;
  }
  void settle() {
    std::string before = styledScreen();
    for (int i = 0; i < tries_; ++i) {
      std::this_thread::sleep_for(kScreenPollPause);
      std::string now = styledScreen();
      if (now == before) return;
      before = std::move(now);
    }
  }
  bool waitForText(const std::string& text) {
    return waitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  bool waitForNoText(const std::string& text) {
    return waitFor([&](const std::string& s) { return s.find(text) == std::string::npos; });
  }

  // Sends keys until the screen answers them.  A screen that has just returned to a menu drops
  // the keys typed ahead before it reads the next one, so a key sent in that moment is lost;
  // only keys that do nothing where they arrive twice are sent this way.
  bool pressUntil(const std::vector<std::string>& names,
                  const std::function<bool(const std::string&)>& condition) {
    for (int attempt = 0; attempt < tries_ / kTriesPerPress; ++attempt) {
      keys(names);
      if (waitFor(condition, kTriesPerPress)) return true;
    }
    return false;
  }
  bool pressUntilText(const std::vector<std::string>& names, const std::string& text) {
    return pressUntil(names,
                      [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }

 private:
  ProgramRun tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {tmux_, "-L", socket_, "-f", "/dev/null"});
    return runProgram(args, envp_.data());
  }

  std::string tmux_;
  int tries_;
  std::string socket_;
  std::string startup_;
  std::vector<std::string> env_;
  std::vector<char*> envp_;
};

}  // namespace kvr7::e2e
