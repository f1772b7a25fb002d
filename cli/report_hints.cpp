/*
 * Prints a command's report and then, when hints are wanted, one English line on standard error.
 * That line joins the port's description with the table's action after a communication error, and
 * otherwise comes from explainMessage.
 */
#include "cli/report_hints.h"

#include <string>

#include "platform/console_hints.h"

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

}  // namespace

void explainMessage(Controller& c, std::string_view shownUtf8) {
  if (shownUtf8.empty() || !hintsWanted(c.env)) return;
  if (const MessageHelp* help = findMessageHelp(kProgram, shownUtf8)) {
    writeHint(c, hintLine(kProgram, *help));
  }
}

void reportWithHint(Controller& c, ResultCode result, bool atStart) {
  c.console.con.clearProgress();
  // A critical error replaces the report: its text is what the user sees.
  const bool critical = c.critical.flag;
  const std::string shown = reportedMessage(c.critical, result);
  reportResult(c.console, c.state, c.critical, result);
  // Tests the copy of the flag, as reportResult has cleared the original by now.
  if (!critical && isCommunicationError(result) && c.describeSilentPort && hintsWanted(c.env)) {
    const std::string port =
        c.describeSilentPort((result & 0xFF00) == result::kSendFailed, atStart);
    const MessageHelp* help = findMessageHelp(kProgram, shown);
    // Without a port text the ordinary hint still follows below.
    if (!port.empty() && help != nullptr) {
      writeHint(c, port + "; " + std::string(help->action));
      return;
    }
  }
  explainMessage(c, shown);
}

void report(Controller& c, ResultCode result) {
  reportWithHint(c, result, false);
}

}  // namespace kvr7
