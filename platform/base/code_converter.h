// One conversion between two character sets named as the system names them ("CP932", "UTF-8"),
// closed when it goes out of scope.  The system's converter does the work (posix/: iconv).
#pragma once

#include <string>
#include <string_view>

namespace kvr7 {

class CodeConverter {
 public:
  CodeConverter(const char* to, const char* from);
  ~CodeConverter();
  CodeConverter(const CodeConverter&) = delete;
  CodeConverter& operator=(const CodeConverter&) = delete;
  // False when the system has no such conversion.
  bool ok() const;

  // Converts as much of in as it can, appending to out.  Returns the errno that stopped it (0
  // when all of the input was converted; EILSEQ at a character the target lacks, EINVAL at a cut
  // one); in is advanced past what was converted.
  int convert(std::string_view& in, std::string& out);

 private:
  void* handle_;  // the system's conversion descriptor
};

}  // namespace kvr7
