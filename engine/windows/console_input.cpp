// The console renderer's input side: the console's input events as the PC's keys, and the
// changes of the window's size that come among them.
#include <vector>

#include "engine/terminal_restore.h"
#include "engine/windows/console_renderer.h"
#include "platform/clock/windows/handle_wait_handle.h"
#include "platform/terminal/scan_codes.h"
#include "platform/terminal/windows/console_keys.h"

namespace kvr7 {

// Takes every input event waiting, without waiting for one: the keys into the queue, a change of
// size noted for the next look.  True when there was any event.  The console input handle stays
// signalled while an event of any kind waits, so all of them are taken, key releases and focus
// events too: an idle wait would otherwise wake again at once.
bool ConsoleRenderer::readTyped() {
  // The program looks at the keys between every two bytes of a transfer: a look that finds
  // nothing asks only the handle, not the console (a round trip to wine's console program).
  if (WaitForSingleObject(input_, 0) != WAIT_OBJECT_0) return false;
  bool any = false;
  DWORD waiting = 0;
  while (GetNumberOfConsoleInputEvents(input_, &waiting) && waiting > 0) {
    INPUT_RECORD records[64];
    DWORD got = 0;
    const DWORD asked = waiting < 64 ? waiting : 64;
    if (!ReadConsoleInputW(input_, records, asked, &got) || got == 0) break;
    any = true;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
        resized_ = true;
        continue;
      }
      for (const int code : keyCodesOf(records[i])) keys_.push_back(code);
    }
  }
  return any;
}

bool ConsoleRenderer::keyWaiting() {
  if (!active_) return false;
  showChanges();
  if (interruptRequested()) return true;
  readTyped();
  // A change of size comes as an event (the buffer is as large as the window, so the console
  // changes the buffer with the window); the console is asked for its size only then.
  if (resized_ || tooSmall_) {
    // Redrawn at the new size; keys stay held while the notice is shown.
    draw();
    if (tooSmall_) return false;
  }
  return !keys_.empty();
}

int ConsoleRenderer::takeKey() {
  if (!keyWaiting()) return -1;
  if (interruptRequested()) return keys::kEsc;
  const int code = keys_.front();
  keys_.pop_front();
  return code;
}

WaitHandle ConsoleRenderer::waitHandle() const {
  // The clock asks for the handle just before it sleeps: the last moment to bring the screen up
  // to date with what the program has drawn.
  const_cast<ConsoleRenderer*>(this)->showChanges();
  return active_ ? handleWaitHandle(input_) : WaitHandle{};
}

bool ConsoleRenderer::takeInTyped() {
  if (!waitHandle().valid()) return false;
  return readTyped();
}

void ConsoleRenderer::discardTyped() {
  showChanges();
  if (active_) readTyped();
  keys_.clear();
}

// The first ESC waiting, with every key before it (an extended key's 0 and scan code together).
bool ConsoleRenderer::takeHeldEscape() {
  if (!active_ || !tooSmall_) return false;
  readTyped();
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == 0) {
      ++i;
      continue;
    }
    if (keys_[i] == keys::kEsc) {
      keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(i + 1));
      return true;
    }
  }
  return false;
}

}  // namespace kvr7
