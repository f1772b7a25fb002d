/*
 * Builds the simulator from its options and serves it on the chosen endpoint. Options are parsed
 * first, then the record files are opened, the process is prepared for serving and the programmer
 * is created; the serving call then blocks, and its result becomes the exit status. The local
 * objects here own everything that the serving loop refers to.
 */
#include "sim_server/sim_server.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/clock/clock.h"
#include "programmer/programmer.h"
#include "programmer/sim_options.h"
#include "programmer/sim_trace.h"
#include "sim_server/serve_loop.h"

namespace kvr7::sim {
namespace {

// The record file at path, or nullptr after saying why on standard error.
OwnedFile openRecord(const std::string& path) {
  std::string error;
  auto file = createRecordFile(path, error);
  if (!file) std::fprintf(stderr, "kvr7sim: %s\n", error.c_str());
  return file;
}

}  // namespace

int runSimServer(const ServerArguments& args) {
  SimOptions options;
  std::string error;
  const char* env = std::getenv("KVR7_SIM");
  // A --sim given as empty still wins over the environment, which counts only when the option is
  // absent.
  const std::string simText = args.simGiven ? args.sim : (env != nullptr ? env : "");
  if (!parseSimOptions(simText, options, error)) {
    std::fprintf(stderr, "kvr7sim: %s\n", error.c_str());
    return 2;
  }
  // The records are opened before anything is served, so that a bad path ends the program at once.
  RealClock clock;
  std::unique_ptr<LineTrace> trace;
  std::unique_ptr<CommandLog> log;
  const char* traceEnv = std::getenv("KVR7_TRACE");
  // An empty --trace likewise overrides KVR7_TRACE and leaves tracing off.
  const std::string tracePath = args.trace ? *args.trace : (traceEnv != nullptr ? traceEnv : "");
  if (!tracePath.empty()) {
    auto file = openRecord(tracePath);
    if (!file) return 1;
    trace = std::make_unique<LineTrace>(std::move(file), clock.nowUs());
  }
  if (!args.log.empty()) {
    auto file = openRecord(args.log);
    if (!file) return 1;
    log = std::make_unique<CommandLog>(std::move(file));
  }
  const WaitHandle ending = prepareServing();
  Programmer programmer(options, clock.nowUs());
  // The observer refers to the local log, which is declared before programmer and therefore
  // destroyed after it; keep that order.
  if (log) programmer.setCommandObserver([&log](std::string_view line) { log->command(line); });
  const ServedProgrammer served{programmer, clock, ending, trace.get()};
  // The argument check let exactly one endpoint through, so without --pty there is a --tcp
  // address.
  if (args.pty) return serveOnPty(served, args.link, options.baud);
  return serveOnTcp(served, args.tcp);
}

}  // namespace kvr7::sim
