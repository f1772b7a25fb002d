// The checks of the fuzz targets: a failed one names itself on stderr and aborts, so that
// libFuzzer keeps the input and the report says which promise was broken.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kvr7::fuzz {

inline void require(bool condition, const char* what, const char* file, int line) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", file, line, what);
  std::abort();
}

}  // namespace kvr7::fuzz

#define FUZZ_REQUIRE(condition) ::kvr7::fuzz::require((condition), #condition, __FILE__, __LINE__)
