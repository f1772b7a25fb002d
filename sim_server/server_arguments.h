// kvr7sim's arguments:
//   kvr7sim --pty [--link PATH] [OPTIONS]   (POSIX only: ptyServingRefusal says why not elsewhere)
//   kvr7sim --tcp HOST:PORT [OPTIONS]
//   OPTIONS: --sim OPTIONS, --trace FILE (default $KVR7_TRACE), --log FILE
#pragma once

#include <optional>
#include <string>

namespace kvr7::sim {

struct ServerArguments {
  bool pty = false;
  std::string link;  // --link: a symbolic link made to the pty's slave, "" for none
  std::string tcp;   // --tcp HOST:PORT, "" for none
  std::string sim;
  bool simGiven = false;
  std::optional<std::string> trace;
  std::string log;
  bool help = false;
};

// Reads argv into a; false (after saying why on standard error) for an argument that is not
// taken, and for neither or both of --pty and --tcp, --link without --pty, or --pty where the
// system has no pseudo-terminals.
bool parseServerArguments(int argc, char** argv, ServerArguments& a);

}  // namespace kvr7::sim
