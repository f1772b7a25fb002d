/*
 * Wraps an iconv descriptor and converts text piecewise through a small stack buffer, appending
 * each filled part to the output.
 */
#include <iconv.h>

#include <cerrno>

#include "platform/base/code_converter.h"

namespace kvr7 {
namespace {

iconv_t descriptor(void* handle) {
  return static_cast<iconv_t>(handle);
}

}  // namespace

CodeConverter::CodeConverter(const char* to, const char* from)
    : handle_(static_cast<void*>(iconv_open(to, from))) {}

CodeConverter::~CodeConverter() {
  if (ok()) iconv_close(descriptor(handle_));
}

bool CodeConverter::ok() const {
  // iconv_open reports failure as -1, not as a null pointer.
  return descriptor(handle_) != reinterpret_cast<iconv_t>(-1);
}

int CodeConverter::convert(std::string_view& in, std::string& out) {
  char buffer[256];
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  int stop = 0;
  while (srcLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const std::size_t r = iconv(descriptor(handle_), &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (r != static_cast<std::size_t>(-1)) continue;
    // A full buffer only ends this round: its bytes are already in out and src has moved on, so
    // the next round resumes there.
    if (errno == E2BIG) continue;
    stop = errno;
    break;
  }
  // srcLeft counts the unconverted bytes, so after a stop in begins at the character that caused
  // it.
  in.remove_prefix(in.size() - srcLeft);
  // Reset the shift state so the next piece starts clean.
  iconv(descriptor(handle_), nullptr, nullptr, nullptr, nullptr);
  return stop;
}

}  // namespace kvr7
