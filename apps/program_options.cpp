/*
 * Sorts the arguments in one pass into the tool's own options and the rest. takesOption recognises
 * an option and tells whether its value came after "=" or may be the next argument;
 * takeToolOptions then decides whether to use that one.
 */
#include "apps/program_options.h"

#include <string_view>

#include "apps/line_kinds.h"

namespace kvr7 {
namespace {

constexpr std::string_view kPort = "--port";
constexpr std::string_view kDevices = "--devices";

// "--name=VALUE" gives VALUE; "--name" alone gives "" and sets separate.
bool takesOption(std::string_view argument, std::string_view name, std::string& value,
                 bool& separate) {
  if (argument.substr(0, name.size()) != name) return false;
  const std::string_view tail = argument.substr(name.size());
  if (tail.empty()) {
    separate = true;
    value.clear();
    return true;
  }
  // "--ports" leaves the tail "s" and is no match, so it goes to the rest.
  if (tail.front() != '=') return false;
  separate = false;
  value = std::string(tail.substr(1));
  return true;
}

}  // namespace

ToolOptions takeToolOptions(ProgramName program, const std::vector<std::string>& arguments) {
  ToolOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string value;
    bool separate = false;
    if (takesOption(argument, kPort, value, separate)) {
      // The next argument is taken whatever it looks like: "--port -P" makes "-P" the wiring.
      // "--port=" does not reach for it and is a problem.
      if (separate && i + 1 < arguments.size()) value = arguments[++i];
      if (value.empty() && options.problem.empty()) {
        options.problem = "--port needs a wiring: " + lineKindsText();
      }
      options.port = value;
      continue;
    }
    if (program == ProgramName::Kvr7c && takesOption(argument, kDevices, value, separate)) {
      options.listDevices = true;
      // The empty test comes before front(), which needs a character; an empty argument stays in
      // the rest.
      if (separate && i + 1 < arguments.size() && !arguments[i + 1].empty() &&
          arguments[i + 1].front() != '-' && arguments[i + 1].front() != '@') {
        value = arguments[++i];
      }
      options.devicePattern = value;
      continue;
    }
    options.rest.push_back(argument);
  }
  return options;
}

}  // namespace kvr7
