#include "apps/line_kinds.h"

#include <array>
#include <memory>
#include <vector>

#include "apps/device_kind.h"
#include "platform/lines/fault_line.h"
#include "platform/lines/reopening_line.h"
#include "platform/lines/rfc2217_line.h"
#include "platform/lines/tcp_line.h"
#include "platform/lines/tty_line.h"
#include "programmer/sim_line.h"

namespace kvr7 {
namespace {

constexpr std::string_view kTcpPrefix = "tcp://";
constexpr std::string_view kRfc2217Prefix = "rfc2217://";

// rfc2217://HOST:PORT?cts=ignore (the option may stand among others after "?" or "&").
bool ignoresCts(const std::string& name) {
  const std::size_t query = name.find('?');
  if (query == std::string::npos) return false;
  const std::string options = "&" + name.substr(query + 1) + "&";
  return options.find("&cts=ignore&") != std::string::npos;
}

// A device path or network address, opened by opener; the line is opened again by it after it
// failed (an adapter plugged in again, a server started again).
WiredLine openReopening(const std::string& name, ReopeningLine::Opener opener) {
  WiredLine wired;
  wired.description = name;
  OpenedLine opened = opener();
  if (!opened) wired.error = opened.reason();
  wired.line = opened ? opened.take() : nullptr;
  if (wired.line) wired.line = std::make_unique<ReopeningLine>(std::move(wired.line), opener);
  return wired;
}

// The built-in simulator with the options of KVR7_SIM; options it does not take are an error, so
// a mistyped fault or device is never silently left out.
WiredLine openSimulator(const std::string&, const Environment& env, const Clock& clock) {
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

WiredLine openDevice(const std::string& name, const Environment&, const Clock&) {
  return openReopening(name, [name] { return openTtyLine(name); });
}

WiredLine openTcp(const std::string& name, const Environment&, const Clock&) {
  const std::string address = name.substr(kTcpPrefix.size());
  return openReopening(name, [address] { return openTcpLine(address); });
}

WiredLine openRfc2217(const std::string& name, const Environment&, const Clock&) {
  const std::string address = name.substr(kRfc2217Prefix.size());
  WiredLine wired = openReopening(name, [address] { return openRfc2217Line(address); });
  wired.serverCarriesCts = !ignoresCts(name);
  return wired;
}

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
  WiredLine wired = openWiring(inner, env, clock);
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

// The rows, the system's serial devices among them (apps/device_kind.h).
const std::array<LineKind, 5>& kinds() {
  static const std::array<LineKind, 5> rows{{
      {"sim", true, "sim", " (the built-in simulator)", openSimulator},
      {"", false, deviceKind().usage, deviceKind().helpMore, openDevice, deviceKind().takes},
      {kTcpPrefix, false, "tcp://HOST:PORT", "", openTcp},
      {kRfc2217Prefix, false, "rfc2217://HOST:PORT", "", openRfc2217},
      {"fault:", false, "fault:OPTIONS:LINE", "", openFaulty},
  }};
  return rows;
}

// "a, b, c or d"
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
    text += items[i];
  }
  return text;
}

// The help's option column: its descriptions start at column 17 and hold up to 72 characters.
constexpr std::size_t kHelpIndent = 17;
constexpr std::size_t kHelpTextWidth = 72;

// words after lead, broken at blanks into lines of the help's description column.
std::string helpParagraph(const std::string& lead, const std::string& words) {
  std::string out;
  std::string line = lead;
  std::size_t start = 0;
  while (start < words.size()) {
    std::size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    const std::string_view word = std::string_view(words).substr(start, end - start);
    if (line.size() > kHelpIndent && line.size() - kHelpIndent + 1 + word.size() > kHelpTextWidth) {
      out += line + "\n";
      line = std::string(kHelpIndent, ' ');
    }
    if (line.size() > kHelpIndent) line += ' ';
    line += word;
    start = end + 1;
  }
  return out + line + "\n";
}

}  // namespace

std::span<const LineKind> lineKinds() {
  return kinds();
}

const LineKind* findLineKind(const std::string& name) {
  for (const LineKind& kind : kinds()) {
    if (kind.takes != nullptr ? kind.takes(name)
        : kind.wholeName      ? name == kind.prefix
                              : name.rfind(kind.prefix, 0) == 0) {
      return &kind;
    }
  }
  return nullptr;
}

std::string defaultWiring(int port) {
  return defaultDevice(port);
}

WiredLine openWiring(const std::string& name, const Environment& env, const Clock& clock) {
  if (const LineKind* kind = findLineKind(name)) return kind->open(name, env, clock);
  WiredLine wired;
  wired.description = name;
  wired.error = unknownLineText(name);
  return wired;
}

std::string unknownLineText(const std::string& name) {
  return "unknown line: " + name + " (use " + lineKindsText() + ")";
}

std::string lineKindsText() {
  std::vector<std::string> usages;
  for (const LineKind& kind : kinds()) usages.emplace_back(kind.usage);
  return listed(usages);
}

std::string portOptionHelp() {
  const LineKind* first = findLineKind(defaultWiring(1));
  std::vector<std::string> usages;
  for (const LineKind& kind : kinds()) {
    std::string usage = std::string(kind.usage) + std::string(kind.helpMore);
    if (&kind == first) {
      usages.insert(usages.begin(), usage);
    } else {
      usages.push_back(usage);
    }
  }
  return helpParagraph("  --port=WIRING  what COM1 is wired to (wins over KVR7_COM1):",
                       listed(usages));
}

}  // namespace kvr7
