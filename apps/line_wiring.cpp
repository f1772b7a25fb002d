#include "apps/line_wiring.h"

#include <string_view>

#include "platform/lines/fault_line.h"
#include "platform/lines/reopening_line.h"
#include "platform/lines/rfc2217_line.h"
#include "platform/lines/tcp_line.h"
#include "platform/lines/trace_line.h"
#include "platform/lines/tty_line.h"
#include "programmer/sim_line.h"

// Besides the choices of line_wiring.h, rfc2217://HOST:PORT is a network serial server that
// carries speed, DTR, RTS and CTS; fault:OPTIONS:LINE puts the seeded fault wrapper around any of
// them (e.g. fault:seed=7,drop=0.01:sim); and KVR7_TRACE=FILE records all that crosses the line.
namespace kvr7 {
namespace {

constexpr std::string_view kTcpPrefix = "tcp://";
constexpr std::string_view kRfc2217Prefix = "rfc2217://";
constexpr std::string_view kFaultPrefix = "fault:";

// rfc2217://HOST:PORT?cts=ignore (the option may stand among others after "?" or "&").
bool ignoresCts(const std::string& name) {
  const std::size_t query = name.find('?');
  if (query == std::string::npos) return false;
  const std::string options = "&" + name.substr(query + 1) + "&";
  return options.find("&cts=ignore&") != std::string::npos;
}

// The built-in simulator with the options of KVR7_SIM; options it does not take are an error, so
// a mistyped fault or device is never silently left out.
WiredLine openSimulator(const Environment& env, const Clock& clock) {
  WiredLine wired;
  wired.description = "sim";
  SimOptions options;
  std::string problem;
  if (!parseSimOptions(env.get("KVR7_SIM").value_or(""), options, problem)) {
    wired.error = "KVR7_SIM: " + problem;
    return wired;
  }
  wired.line = std::make_unique<SimLine>(clock, std::move(options));
  return wired;
}

WiredLine openNamed(const std::string& name, const Environment& env, const Clock& clock);

// fault:OPTIONS:INNER — the inner line, opened as usual, with the seeded fault wrapper around it.
WiredLine openFaulty(const std::string& name, const Environment& env, const Clock& clock) {
  std::string options;
  std::string inner;
  if (!splitFaultWiring(name, options, inner) || inner.empty()) {
    WiredLine wired;
    wired.description = name;
    wired.error = name + ": use fault:OPTIONS:LINE, e.g. fault:seed=7,drop=0.01:sim";
    return wired;
  }
  WiredLine wired = openNamed(inner, env, clock);
  if (!wired.line) return wired;
  OpenedLine wrapped = wrapFaultLine(std::move(wired.line), options, clock);
  wired.line = wrapped ? wrapped.take() : nullptr;
  wired.description = "fault:" + options + ":" + wired.description;
  if (!wired.line) {
    wired.error = wrapped.reason();
  } else if (const auto* faulty = dynamic_cast<const FaultLine*>(wired.line.get())) {
    wired.notice = faulty->describe() + " around " + inner;
  }
  return wired;
}

// A device path or network address, opened by opener; the line is opened again by it after it
// failed (an adapter plugged in again, a server started again).
void openReopening(WiredLine& wired, ReopeningLine::Opener opener) {
  OpenedLine opened = opener();
  if (!opened) wired.error = opened.reason();
  wired.line = opened ? opened.take() : nullptr;
  if (wired.line) wired.line = std::make_unique<ReopeningLine>(std::move(wired.line), opener);
}

WiredLine openNamed(const std::string& name, const Environment& env, const Clock& clock) {
  if (name == "sim") return openSimulator(env, clock);
  if (name.rfind(kFaultPrefix, 0) == 0) return openFaulty(name, env, clock);
  WiredLine wired;
  wired.description = name;
  if (name.front() == '/') {
    openReopening(wired, [name] { return openTtyLine(name); });
  } else if (name.rfind(kTcpPrefix, 0) == 0) {
    const std::string address = name.substr(kTcpPrefix.size());
    openReopening(wired, [address] { return openTcpLine(address); });
  } else if (name.rfind(kRfc2217Prefix, 0) == 0) {
    const std::string address = name.substr(kRfc2217Prefix.size());
    openReopening(wired, [address] { return openRfc2217Line(address); });
    wired.serverCarriesCts = !ignoresCts(name);
  } else {
    wired.error = "unknown line: " + name +
                  " (use sim, a device such as /dev/ttyUSB0, tcp://HOST:PORT, rfc2217://HOST:PORT "
                  "or fault:OPTIONS:LINE)";
  }
  return wired;
}

// The reason of an open that failed without the name of the line it leads with: the port's
// label names the wiring already.  A name inside a fault wiring, a host and port, or a
// variable (KVR7_SIM) stays, as it says which part failed.
std::string reasonOf(const std::string& error, const std::string& name) {
  const std::size_t scheme = name.find("://");
  for (const std::string& shown :
       {name, scheme == std::string::npos ? name : name.substr(scheme + 3)}) {
    const std::string lead = shown + ": ";
    if (error.rfind(lead, 0) == 0) return error.substr(lead.size());
  }
  return error;
}

// What the user is told of the wiring: where it was named, or that the default was used.
std::string originOf(int port, const std::string& variable,
                     const std::optional<std::string>& option,
                     const std::optional<std::string>& named, const std::string& fallback) {
  if (option) return "--port=" + *option;
  if (named) return variable + "=" + *named;
  if (port == 1)
    return fallback + ", the default: neither --port nor " + variable + " names a line";
  return fallback + ", the default: " + variable + " names no line";
}

}  // namespace

WiredLine wireLine(int port, const Environment& env, const Clock& clock,
                   std::function<void(const std::string&)> complain,
                   const std::optional<std::string>& portOption) {
  const bool second = port == 2;
  const std::string variable = second ? "KVR7_COM2" : "KVR7_COM1";
  std::optional<std::string> named = env.get(variable);
  // An empty value counts as unset, as a variable cleared in the shell would be.
  if (named && named->empty()) named.reset();
  const std::optional<std::string> option = second ? std::nullopt : portOption;
  const std::string fallback = second ? "/dev/ttyS1" : "/dev/ttyS0";
  const std::string name = option ? *option : named ? *named : fallback;
  WiredLine wired = name.empty() ? WiredLine{} : openNamed(name, env, clock);
  wired.origin = originOf(port, variable, option, named, fallback);
  if (!wired.line) {
    const std::string reason =
        name.empty() ? "no line named" : reasonOf(wired.error, wired.description);
    wired.error = "COM" + std::to_string(port) + " (" + wired.origin + "): " + reason;
    if (second && portOption) wired.error += "; --port wires COM1 only";
    return wired;
  }
  if (second && portOption) {
    const std::string note = "--port wires COM1 only; COM2 (-P or KVR7=2) is wired by " + variable +
                             " (" + wired.origin + ")";
    wired.notice = wired.notice.empty() ? note : wired.notice + "; " + note;
  }
  // Traced only on request: without KVR7_TRACE the line is used as it is.
  const std::optional<std::string> trace = env.get("KVR7_TRACE");
  if (wired.line && trace && !trace->empty()) {
    const std::string label =
        std::string(second ? "COM2" : "COM1") + " (" + wired.description + ")";
    TraceLine::Complaint said;
    if (complain) said = [complain](const std::string& why) { complain("KVR7_TRACE: " + why); };
    OpenedLine traced = openTraceLine(std::move(wired.line), *trace, &clock, label, said);
    wired.line = traced ? traced.take() : nullptr;
    if (!wired.line) wired.error = "KVR7_TRACE: " + traced.reason();
  }
  return wired;
}

WiredLine wirePortLine(int port, const Environment& env, const Clock& clock, OutputStream& err,
                       const std::optional<std::string>& portOption) {
  const auto complain = [&err](const std::string& complaint) {
    err.write(complaint + "\n");
    err.flush();
  };
  WiredLine wired = wireLine(port, env, clock, complain, portOption);
  if (!wired.line) {
    if (wired.error.empty()) wired.error = wired.description + ": cannot be opened";
    return wired;
  }
  if (!wired.notice.empty()) err.write("COM" + std::to_string(port) + ": " + wired.notice + "\n");
  return wired;
}

std::string portTitle(int port, const std::string& description, unsigned baud) {
  return "COM" + std::to_string(port) + " (" + description + ", " + std::to_string(baud) + " baud)";
}

std::string goneLineText(int port, const WiredLine& wired, const Line& line,
                         const std::string& next) {
  const bool network = wired.description.find("://") != std::string::npos;
  return "COM" + std::to_string(port) + " (" + wired.description + "): the " +
         (network ? "connection" : "device") + " went away (" + line.failure() +
         "); it is opened again at the next " + next;
}

std::string silentPortLine(int port, const WiredLine& wired, Line* line, unsigned baud,
                           unsigned waitLimitMs, bool sendFailed, bool atStart,
                           const std::string& instead) {
  if (line != nullptr && line->failed() && line->reopenable() && !atStart) {
    return goneLineText(port, wired, *line, "command");
  }
  std::string text = portTitle(port, wired.description, baud) + ": ";
  if (line != nullptr && line->failed()) {
    text += "the line has failed (" + line->failure() + ")";
  } else if (sendFailed) {
    text += "the programmer did not take the command (CTS stayed low)";
  } else if (!instead.empty()) {
    text += instead;
  } else {
    text +=
        "no answer from the programmer within " + std::to_string((waitLimitMs + 500) / 1000) + " s";
  }
  if (atStart && wired.serverCarriesCts && line != nullptr && !line->failed() && !line->peerCts()) {
    text +=
        "; the server reports CTS low: a 3-wire cable or a pseudo-terminal behind it needs "
        "?cts=ignore (" +
        wired.description + (wired.description.find('?') == std::string::npos ? "?" : "&") +
        "cts=ignore)";
  }
  return text;
}

}  // namespace kvr7
