// The boxes kvr7 reports through (progress, a message waiting for a key, the result of a
// ResultCode in Japanese words, a yes/no question), the two beeps, the status window at the
// right of the main screen and the DOS critical-error handler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/result_code.h"
#include "messages/message_table.h"
#include "platform/dos/dos.h"
#include "screen/frame.h"

namespace kvr7 {

// The status window is window 3 of the main screen.
inline constexpr std::uint16_t kStatusWindow = 3;

// on != 0 opens the box (it stays open above the current window), on == 0 closes it.
void showProgress(Frame& frame, int on);
// Shows the message and waits for one key.
void pressAnyKey(Frame& frame, MessageId message);
// The message on the first row of the result box for code; none for a code without words.
std::optional<MessageId> resultMessage(ResultCode code);
// The result box; after the key the programmer gets ON again and the window below the box
// becomes current.
void showResult(Frame& frame, ResultCode code);
// The question with " (Y/N)": 1 for Y, y or Enter; 0 for N, n, Esc or Backspace.
int confirm(Frame& frame, std::string_view question);
void doneBeep(Frame& frame);
void errorBeep(Frame& frame);

// The eleven lines of the status window (CP932), the mode line left out for a mode outside 0-2.
std::vector<std::string> statusLines(const Frame& frame);
// redraw == 0: opens the status window and fills it; else clears window 3 and fills it again.
// The status window is current afterwards.
void showStatus(Frame& frame, int redraw);

// The words of a DOS critical-error code ("" for a code without words).
std::string criticalErrorText(int criticalCode);
// Shows the words, waits for a key, sets diskErrorFlag and answers ignore.
CriticalAnswer onCriticalError(Frame& frame, int criticalCode);
void installCriticalErrorHandler(Frame& frame);

}  // namespace kvr7
