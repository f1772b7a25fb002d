// A file descriptor as a wait handle and back, for the POSIX files that have one.
#pragma once

#include "platform/clock/wait_handle.h"

namespace kvr7 {

inline WaitHandle fdWaitHandle(int fd) {
  return fd >= 0 ? WaitHandle::fromNative(fd) : WaitHandle{};
}
inline int fdOfWaitHandle(WaitHandle handle) {
  return handle.valid() ? static_cast<int>(handle.native()) : -1;
}

}  // namespace kvr7
