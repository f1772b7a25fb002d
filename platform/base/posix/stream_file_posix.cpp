#include "platform/base/stream_file.h"

namespace kvr7 {

std::FILE* createStreamFile(const std::string& path) {
  return std::fopen(path.c_str(), "wbe");  // e: close on exec
}

}  // namespace kvr7
