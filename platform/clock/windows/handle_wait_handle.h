// A Windows HANDLE as a wait handle and back, for the Windows files that have one.  What the
// waiter is given must stay signalled until its owner has taken what came (a manual-reset event,
// a console input handle): the waiter looks at every handle after it wakes, and looking must not
// consume the signal.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/clock/wait_handle.h"

namespace kvr7 {

inline WaitHandle handleWaitHandle(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE
             ? WaitHandle::fromNative(reinterpret_cast<std::intptr_t>(handle))
             : WaitHandle{};
}
inline HANDLE handleOfWaitHandle(WaitHandle handle) {
  return handle.valid() ? reinterpret_cast<HANDLE>(handle.native()) : INVALID_HANDLE_VALUE;
}

}  // namespace kvr7
