// English words for the messages of both programs, for a user who reads no Japanese.
//
// One table holds every message the programs show: its text as shown, what it means, its likely
// causes and what to do.  The README's table of messages is this table; the English line that
// follows a report on standard error is made from its meaning and what to do.  The Japanese
// texts themselves never change.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kvr7 {

class Environment;

struct MessageHelp {
  std::string_view program;  // "kvr7c", "kvr7" or "both"
  // The message as shown (UTF-8).  "XX" stands for two hexadecimal digits and "…" for any text.
  std::string_view text;
  std::string_view meaning;
  std::string_view causes;
  std::string_view action;
};

// Every message of both programs, in the order of the README's table.
std::span<const MessageHelp> messageHelp();

// The row for a message of program ("kvr7c" or "kvr7") as it was shown (UTF-8): a row whose text
// is the same wins over one whose text has "XX" or "…" in it; nullptr when there is none.
const MessageHelp* findMessageHelp(std::string_view program, std::string_view shownUtf8);

// Whether "XX" and "…" in pattern let it stand for text.
bool matchesMessageText(std::string_view pattern, std::string_view text);

// KVR7_HINTS=0 or 1 switches the English lines off or on; otherwise they are on unless the
// language of messages (LC_ALL, LC_MESSAGES, LANG: the first that is set) is Japanese ("ja…").
bool hintsWanted(const Environment& env);

// "<program>: <meaning>; <action>" for the row, one line without its line end.
std::string hintLine(std::string_view program, const MessageHelp& help);

}  // namespace kvr7
