#include "apps/line_wiring.h"

#include <string_view>

#include "apps/line_kinds.h"
#include "platform/lines/trace_line.h"

// The kinds of line and how each is opened are line_kinds'; here the port's wiring is chosen,
// named and, with KVR7_TRACE=FILE, recorded.
namespace kvr7 {
namespace {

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
  const std::string fallback = defaultWiring(port);
  const std::string name = option ? *option : named ? *named : fallback;
  WiredLine wired = name.empty() ? WiredLine{} : openWiring(name, env, clock);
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

bool isNetworkWiring(const std::string& description) {
  return description.find("://") != std::string::npos;
}

std::string portTitle(int port, const std::string& description, unsigned baud) {
  return "COM" + std::to_string(port) + " (" + description + ", " + std::to_string(baud) + " baud)";
}

std::string goneLineText(int port, const WiredLine& wired, const Line& line,
                         const std::string& next) {
  return "COM" + std::to_string(port) + " (" + wired.description + "): the " +
         (isNetworkWiring(wired.description) ? "connection" : "device") + " went away (" +
         line.failure() + "); it is opened again at the next " + next;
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
