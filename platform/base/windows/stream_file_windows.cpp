#include <stdio.h>

#include "platform/base/stream_file.h"
#include "platform/base/windows/wide_text.h"

namespace kvr7 {

std::FILE* createStreamFile(const std::string& path) {
  return _wfopen(wideFromUtf8(path).c_str(), L"wbN");  // N: not inherited
}

}  // namespace kvr7
