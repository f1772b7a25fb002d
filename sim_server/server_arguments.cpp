/*
 * Reads the command line in one pass and then checks the combination of options, so their order
 * does not matter. Each refusal prints its own message, and fields set before it keep their
 * values.
 */
#include "sim_server/server_arguments.h"

#include <cstdio>

#include "sim_server/serve_loop.h"

namespace kvr7::sim {

bool parseServerArguments(int argc, char** argv, ServerArguments& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but stands last matches no branch and ends in the error below.
    // A value is taken unseen, even if it begins with dashes.
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      a.help = true;
    } else if (arg == "--pty") {
      a.pty = true;
    } else if (arg == "--link" && hasValue) {
      a.link = argv[++i];
    } else if (arg == "--tcp" && hasValue) {
      a.tcp = argv[++i];
    } else if (arg == "--sim" && hasValue) {
      a.sim = argv[++i];
      // Tells an empty --sim value from no --sim at all.
      a.simGiven = true;
    } else if (arg == "--trace" && hasValue) {
      a.trace = argv[++i];
    } else if (arg == "--log" && hasValue) {
      a.log = argv[++i];
    } else {
      std::fprintf(stderr, "kvr7sim: unknown or incomplete argument: %s\n", arg.c_str());
      return false;
    }
  }
  // Where the system has no pseudo-terminals, --pty is refused by name and not suggested.
  const char* noPty = ptyServingRefusal();
  if (!a.help && a.pty && noPty != nullptr) {
    std::fprintf(stderr, "kvr7sim: %s\n", noPty);
    return false;
  }
  // The two sides are equal when both endpoints are given or neither is; an empty --tcp value
  // counts as not given.
  if (!a.help && (a.pty == !a.tcp.empty())) {
    std::fputs(noPty != nullptr ? "kvr7sim: give --tcp HOST:PORT\n"
                                : "kvr7sim: give either --pty or --tcp HOST:PORT\n",
               stderr);
    return false;
  }
  if (!a.link.empty() && !a.pty) {
    std::fprintf(stderr, "kvr7sim: --link needs --pty\n");
    return false;
  }
  return true;
}

}  // namespace kvr7::sim
