// kvr7sim: the simulated programmer on a pseudo-terminal or a TCP port, in real time.
//
//   kvr7sim --pty [--link PATH] [OPTIONS]   prints "PTY <slave path>"
//   kvr7sim --tcp HOST:PORT [OPTIONS]       prints "TCP <host>:<port>" (port 0: any free one;
//                                           an IPv6 address in brackets: "[::1]:5000")
//   OPTIONS: --sim OPTIONS, --trace FILE (default $KVR7_TRACE), --log FILE
//
// Serves until SIGTERM or SIGINT and then exits with status 0.  Over TCP one client is served at
// a time; one that connects meanwhile is closed at once.  The serving is sim_server/'s.
#include <cstdio>

#include "apps/program_entry.h"
#include "apps/program_info.h"
#include "platform/terminal/standard_descriptors.h"
#include "sim_server/server_arguments.h"
#include "sim_server/sim_server.h"

namespace {

int kvr7simMain(int argc, char** argv) {
  kvr7::ensureStandardDescriptors();
  if (auto status = kvr7::answerInformationRequest(kvr7::ProgramName::Kvr7sim, kvr7::toolsVersion(),
                                                   argc, argv))
    return *status;
  kvr7::sim::ServerArguments args;
  if (!kvr7::sim::parseServerArguments(argc, argv, args)) {
    std::fputs(kvr7::usageText(kvr7::ProgramName::Kvr7sim), stderr);
    return 2;
  }
  if (args.help) {
    std::fputs(kvr7::usageText(kvr7::ProgramName::Kvr7sim), stdout);
    return 0;
  }
  return kvr7::sim::runSimServer(args);
}

}  // namespace

KVR7_PROGRAM_ENTRY(kvr7simMain)
