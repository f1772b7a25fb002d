// The options of our own that kvr7c and kvr7 take besides the letters of their DOS forebears:
//   --port=WIRING, --port WIRING   what COM1 is wired to, as KVR7_COM1 names it (it wins over it)
//   --devices [PATTERN]            kvr7c only: list the device catalogue and end
// They are taken out of the arguments before the programs' own rules read them, so that a
// wiring or a pattern given as an argument of its own is never run as a command.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/program_info.h"

namespace kvr7 {

struct ToolOptions {
  std::optional<std::string> port;  // --port: the wiring of COM1
  bool listDevices = false;         // --devices
  std::string devicePattern;        // its PATTERN; "" lists every part
  std::vector<std::string> rest;    // every other argument, in order
  std::string problem;              // why the arguments cannot be taken; "" when they can
};

// Takes --port (both programs) and --devices (kvr7c) out of arguments (those after the program
// name).  The later of two --port counts.  --port without a value, or with an empty one, is a
// problem; --devices takes the next argument as its pattern unless it begins with "-" or "@".
ToolOptions takeToolOptions(ProgramName program, const std::vector<std::string>& arguments);

}  // namespace kvr7
