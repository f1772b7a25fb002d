// The kinds of line a COM port can be wired to, one row each: what a wiring of that kind begins
// with, how it is opened and how it is named to the user.  The rows write the "unknown line" text
// of a wiring no row takes and the list of wirings in kvr7c's and kvr7's --help, so that a new
// kind is one row (and its opener).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "apps/wired_line.h"
#include "platform/base/environment.h"
#include "platform/clock/clock.h"

namespace kvr7 {

struct LineKind {
  std::string_view prefix;  // what the wiring begins with ("tcp://"), or is (wholeName)
  bool wholeName;           // the wiring is the prefix itself ("sim")
  // How the kind is named in the "unknown line" text ("a device such as /dev/ttyUSB0"), and what
  // the help adds to that (" or /dev/serial/by-id/...", "" for nothing).
  std::string_view usage;
  std::string_view helpMore;
  // Opens a wiring of this kind; the result's line is nullptr, with error set, when it cannot.
  WiredLine (*open)(const std::string& name, const Environment& env, const Clock& clock);
  // Whether a wiring is of this kind, where its prefix does not say (the system's serial
  // devices: "/dev/ttyUSB0", or "COM3" in any case); nullptr: by the prefix.
  bool (*takes)(const std::string& name) = nullptr;
};

// Every kind, in the order the "unknown line" text names them.
std::span<const LineKind> lineKinds();

// The kind whose prefix name begins with; nullptr for none.
const LineKind* findLineKind(const std::string& name);

// What a port is wired to when neither --port nor its variable names a line.
std::string defaultWiring(int port);

// Opens name as its kind says; a name no kind takes gets the "unknown line" error.
WiredLine openWiring(const std::string& name, const Environment& env, const Clock& clock);

// "unknown line: NAME (use sim, a device such as /dev/ttyUSB0, ... or fault:OPTIONS:LINE)"
std::string unknownLineText(const std::string& name);

// "sim, a device such as /dev/ttyUSB0, ... or fault:OPTIONS:LINE": every kind, as the user is told
// what a port may be wired to.
std::string lineKindsText();

// The --port option of kvr7c's and kvr7's help, its lines ending in "\n": the kinds, the one of
// the default wiring first.
std::string portOptionHelp();

}  // namespace kvr7
