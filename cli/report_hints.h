// The English line that follows a report of kvr7c on standard error, for a user who reads no
// Japanese (KVR7_HINTS, the locale): what happened and what to check, from the table of
// messages; after a communication error it names the port, what it is wired to and its speed.
#pragma once

#include <string_view>

#include "cli/controller.h"
#include "messages/message_table.h"

namespace kvr7 {

// The English line for a message of kvr7c as shown (UTF-8), when hints are wanted and the table
// knows the message.
void explainMessage(Controller& c, std::string_view shownUtf8);
// The English line for a message of kvr7c, when hints are wanted.
void explainMessage(Controller& c, MessageId message);

// The report of result with its English line; atStart when the greeting failed.
void reportWithHint(Controller& c, ResultCode result, bool atStart);

}  // namespace kvr7
