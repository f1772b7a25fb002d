/*
 * Answers with one constant path, without looking at the running program.
 */
#include "screen/startup.h"

namespace kvr7 {

std::string installedDataDirectory() {
  return KVR7_DATA_DIRECTORY;
}

}  // namespace kvr7
