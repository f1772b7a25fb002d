// --help and --version of the three programs.  They are answered before anything else is done:
// no line is opened, no terminal mode is touched and no file is read, so that they work on any
// machine, with any environment.  Every other argument keeps its meaning.
#pragma once

#include <optional>
#include <string_view>

namespace kvr7 {

enum class ProgramName { Kvr7c, Kvr7, Kvr7sim };

// The version of the kvr7 tools as a whole (the package's), which kvr7c and kvr7sim show.
const char* toolsVersion();

// The usage text that --help prints.
const char* usageText(ProgramName program);

// When an argument is "--help" (or -h, -?), or "--version" (the first of them counts), prints the
// usage text or "<program> <version>" to standard output and returns the exit status: 0, or 1 when
// standard output did not take the text.  Otherwise nothing happens and the result is empty.
// version may carry blanks around it (" 1.05").
std::optional<int> answerInformationRequest(ProgramName program, std::string_view version, int argc,
                                            const char* const* argv);

}  // namespace kvr7
