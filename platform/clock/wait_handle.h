// What a wait of the clock can sleep on: something the operating system signals when input has
// come (a file descriptor on POSIX, a HANDLE on Windows), carried as an opaque value so that the
// interfaces of lines, keyboards and wait sources name no operating system's type.
#pragma once

#include <cstdint>

namespace kvr7 {

class WaitHandle {
 public:
  // No handle: nothing to watch.
  constexpr WaitHandle() = default;
  // The operating system's own value (a descriptor, or a HANDLE's bits); -1 is none, as both an
  // invalid descriptor and INVALID_HANDLE_VALUE are.
  static constexpr WaitHandle fromNative(std::intptr_t native) { return WaitHandle(native); }
  constexpr std::intptr_t native() const { return native_; }
  constexpr bool valid() const { return native_ != kNone; }
  friend constexpr bool operator==(WaitHandle a, WaitHandle b) = default;

 private:
  static constexpr std::intptr_t kNone = -1;
  constexpr explicit WaitHandle(std::intptr_t native) : native_(native) {}
  std::intptr_t native_ = kNone;
};

}  // namespace kvr7
