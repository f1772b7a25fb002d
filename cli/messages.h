// The words of kvr7c: the report that turns every command's result into "OK", a warning with
// the programmer's error list or an error line, the three ways of printing a message line, and
// the DOS critical-error handler whose text replaces the next report.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "cli/controller_state.h"
#include "link/result_code.h"
#include "messages/message_table.h"
#include "platform/dos/dos.h"
#include "platform/terminal/console.h"

namespace kvr7 {

// Set by onCriticalError while a DOS call fails, read and cleared by reportResult.
struct CriticalErrorState {
  static constexpr std::size_t kTextCapacity = 40;  // bytes, the terminating zero included
  bool flag = false;
  std::string text;  // CP932, ends with "\n"
};

// The messages of the DOS critical-error codes 0 to 15.
inline constexpr std::array<MessageId, 16> CriticalErrorTexts = {
    MessageId::CliWriteProtected, MessageId::CliNoDrive,       MessageId::CliDriveNotReady,
    MessageId::CliBadCommand,     MessageId::CliCrcError,      MessageId::CliBadLength,
    MessageId::CliSeekError,      MessageId::CliUnknownMedium, MessageId::CliSectorNotFound,
    MessageId::CliOutOfPaper,     MessageId::CliWriteFault,    MessageId::CliReadFault,
    MessageId::CliGeneralFailure, MessageId::CliHardwareError, MessageId::CliHardwareError,
    MessageId::CliInvalidChange,
};

// "ERROR: " and text on standard error.
void printError(Console& console, std::string_view cp932);
// "FERROR: " and text on standard error.
void printFileError(Console& console, std::string_view cp932);
// text between "\e[21m" and "\e[m" on standard output.
void printHighlighted(Console& console, std::string_view cp932);

// The error line text (CP932, without the appended line end) for a result with a non-zero high
// byte.
std::string errorText(ResultCode result);

// The report of one command's result (or of a failed start-up).
void reportResult(Console& console, const ControllerState& state, CriticalErrorState& critical,
                  ResultCode result);

// The message the report of result shows (UTF-8), by which its English words are found: the DOS
// text when the critical-error flag is set, the error text, the warning's name; "" for success
// and ResultReported.  Taken before reportResult, which clears the flag.
std::string reportedMessage(const CriticalErrorState& critical, ResultCode result);

// The critical-error handler: keeps the text of the code for the next report and fails the call.
CriticalAnswer onCriticalError(CriticalErrorState& critical, int criticalCode);

}  // namespace kvr7
