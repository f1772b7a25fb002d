/*
 * Converts the wide arguments to UTF-8 and runs the program's body on them; the strings live until
 * body returns.
 */
#include <string>
#include <vector>

#include "apps/program_entry.h"
#include "platform/base/windows/wide_text.h"

namespace kvr7 {

int runWithWideArguments(int argc, const wchar_t* const* argv, ProgramBody body) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) arguments.push_back(utf8FromWide(argv[i]));
  // Pointers are taken only after the last push_back above, since a reallocation would invalidate
  // them.
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return body(static_cast<int>(arguments.size()), pointers.data());
}

bool argumentsAreUtf8(OutputCodepage) {
  return true;
}

}  // namespace kvr7
