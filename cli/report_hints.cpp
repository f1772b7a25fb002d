#include "cli/report_hints.h"

#include <string>
#include <vector>

#include "link/no_answer.h"
#include "messages/message_table.h"
#include "platform/base/text.h"

namespace kvr7 {

namespace {

constexpr std::string_view kProgram = "kvr7c";

bool isCommunicationError(ResultCode result) {
  // The low byte is masked off, so every code within the two categories matches.
  const auto category = static_cast<ResultCode>(result & 0xFF00);
  return category == result::kSendFailed || category == result::kReceiveFailed;
}

void writeHint(Controller& c, const std::string& line) {
  c.console.err.write(line + "\n");
  c.console.err.flush();
}

// Names each symbolic link the command did not follow (Dos::takeLinkRefusals), whatever the
// hints: it is the one place that says why the file could not be used.  False when there was none.
bool nameLinksNotFollowed(Controller& c) {
  const std::vector<std::string> refusals = c.dos.takeLinkRefusals();
  for (const std::string& refusal : refusals) {
    writeHint(c, sjis(std::string(kProgram) + ": " + refusal));
  }
  return !refusals.empty();
}

}  // namespace

void explainMessage(Controller& c, std::string_view shownUtf8) {
  if (shownUtf8.empty() || !hintsWanted(c.env)) return;
  if (const MessageHelp* help = findMessageHelp(kProgram, shownUtf8)) {
    writeHint(c, hintLine(kProgram, *help));
  }
}

void explainMessage(Controller& c, MessageId message) {
  if (hintsWanted(c.env)) writeHint(c, hintLine(kProgram, messageRow(message)));
}

void reportWithHint(Controller& c, ResultCode result, bool atStart) {
  c.console.con.clearProgress();
  // A critical error replaces the report: its text is what the user sees.
  const bool critical = c.critical.flag;
  const std::string shown = reportedMessage(c.critical, result);
  reportResult(c.console, c.state, c.critical, result);
  if (nameLinksNotFollowed(c)) return;
  if (!critical && isCommunicationError(result) && c.describeSilentPort && hintsWanted(c.env)) {
    const std::string port = c.describeSilentPort(
        {(result & 0xFF00) == result::kSendFailed, atStart, c.options.baudRate});
    const MessageHelp* help = findMessageHelp(kProgram, shown);
    if (!port.empty() && help != nullptr) {
      // A receive failure is told by what came instead of the answer, a failed line by what to
      // look at; a send failure on a working line is the cable's, the power's or the port's.
      const bool toldByWhatCame =
          (result & 0xFF00) == result::kReceiveFailed || lineHasFailed(c.link);
      const std::string fitting = toldByWhatCame ? noAnswerAction(c.link) : std::string();
      const std::string action = fitting.empty() ? std::string(help->action) : fitting;
      writeHint(c, action == "-" ? port : port + "; " + action);
      return;
    }
  }
  explainMessage(c, shown);
}

void report(Controller& c, ResultCode result) {
  reportWithHint(c, result, false);
}

}  // namespace kvr7
