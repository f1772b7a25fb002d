#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace kvr7 {
namespace {

// Writes every byte, going on after an interrupted or partial write.  A failing descriptor (a
// closed pipe, a full disk) drops the rest: the programs have nowhere else to say so.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (n == 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void FdOutputStream::write(std::string_view cp932) {
  if (codepage_ == OutputCodepage::Utf8) {
    writeAll(fd_, decoder_.decode(cp932));
  } else {
    writeAll(fd_, cp932);
  }
}

void RedirectableOutputStream::write(std::string_view cp932) {
  if (sink_) {
    sink_(cp932);
  } else {
    normal_.write(cp932);
  }
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The measuring pass uses up args, so the second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    // vsnprintf also writes a terminating NUL; the extra byte makes room for it and is cut off
    // afterwards.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

}  // namespace kvr7
