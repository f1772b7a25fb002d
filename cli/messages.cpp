/*
 * Turns a result code into the words the user sees. A non-zero high byte selects an error line for
 * the error stream; otherwise the low byte selects a status report for the output stream, whose
 * error lists take their address and data from ControllerState. A critical error noted by
 * onCriticalError outranks both: reportResult prints its text instead and then clears it.
 * reportedMessage makes the same choice without printing or clearing, so it has to run while the
 * flag still stands.
 */
#include "cli/messages.h"

#include <cstdint>

namespace kvr7 {

namespace {

// Ties one error category, a result with its low byte masked off, to its message.
struct ErrorRow {
  ResultCode category;
  MessageId message;
  std::string_view end;  // what follows the text: the address error ends in a line of its own
};

// Searched from the top by errorText; a category without a row gets the CliNoText message.
// kUnexpectedStatus has no row because its text is built from the low byte.
constexpr ErrorRow kErrorRows[] = {
    {result::kSendFailed, MessageId::CliCommunicationError, ""},
    {result::kReceiveFailed, MessageId::CliCommunicationError, ""},
    {result::kNoDevice, MessageId::CliNoDevice, ""},
    {result::kParameterError, MessageId::CliParameterError, ""},
    {result::kAddressError, MessageId::CliAddressError, "\n"},
    {result::kParameterCount, MessageId::CliParameterCount, ""},
    {result::kCommandError, MessageId::CliCommandError, ""},
    {result::kFileError, MessageId::CliFileNotFound, ""},
    {result::kDiskFull, MessageId::CliDiskFull, ""},
    {result::kCannotErase, MessageId::CliCannotErase, ""},
};

// The warning's name as shown (ASCII).
std::string_view warningName(MessageId message) {
  return messageRow(message).text;
}

void printBlankErrorList(Console& console, const ControllerState& state) {
  console.out.write(std::string(warningName(MessageId::CliBlankError)) + " address - data\n");
  console.out.write(format("%21s", ""));
  // A byte device shows two hex digits, a word device four. The widths are minimums: address 1F0
  // prints as 001F0H, and a longer address is not cut.
  if (state.wordDevice == 0) {
    console.out.write(format(" %05lXH -  %02XH\n", static_cast<unsigned long>(state.errorAddress),
                             static_cast<unsigned>(state.deviceDatum)));
  } else {
    console.out.write(format(" %05lXH - %04XH\n", static_cast<unsigned long>(state.errorAddress),
                             static_cast<unsigned>(state.deviceDatum)));
  }
}

// Expects the warning's name to stand on the current line already: the heading continues that
// line, and the 22 blanks indent the values below it. The buffer's datum comes first, the device's
// second.
void printWriteErrorList(Console& console, const ControllerState& state) {
  const auto address = static_cast<unsigned long>(state.errorAddress);
  const auto ram = static_cast<unsigned>(state.bufferDatum);
  const auto rom = static_cast<unsigned>(state.deviceDatum);
  if (state.wordDevice == 0) {
    console.out.write("address : RAM - ROM\n");
    console.out.write(format("%22s", ""));
    console.out.write(format("  %05lXH : %02XH - %02XH\n", address, ram, rom));
  } else {
    console.out.write("address :  RAM  -  ROM\n");
    console.out.write(format("%22s", ""));
    console.out.write(format("  %05lXH : %04XH - %04XH\n", address, ram, rom));
  }
}

void printStatusReport(Console& console, const ControllerState& state, std::uint8_t s) {
  // The prefix also goes before a status the switch does not know. A new status that should print
  // without it has to be excluded here as well as given a case.
  if (s != result::kOk && s != result::kReported) console.out.write("WARNING: ");
  switch (s) {
    case result::kOk:
      console.out.write("OK\n");
      break;
    case result::kBlankError:
      printBlankErrorList(console, state);
      break;
    case result::kWriteError:
      console.out.write(std::string(warningName(MessageId::CliWriteError)) + "   ");
      printWriteErrorList(console, state);
      break;
    case result::kVerifyError:
      console.out.write(std::string(warningName(MessageId::CliVerifyError)) + "  ");
      printWriteErrorList(console, state);
      break;
    case result::kOutsideBuffer:
      console.out.write(std::string(warningName(MessageId::CliOutsideBuffer)) + "\n");
      break;
    case result::kEraseError:
      console.out.write(std::string(warningName(MessageId::CliEraseError)) + "\n");
      break;
    case result::kCodeNotSupported:
      console.out.write(std::string(warningName(MessageId::CliCodeNotSupported)) + "\n");
      break;
    case result::kChecksumError:
      console.out.write(std::string(warningName(MessageId::CliChecksumError)) + "\n");
      break;
    case result::kUserBreak:
      console.out.write(std::string(warningName(MessageId::CliUserBreak)) + "\n");
      break;
    // Nothing is printed for this status, yet reportResult still ends the report with its empty
    // line.
    case result::kReported:
      break;
    default:
      printHighlighted(console, messageText(MessageId::CliUnknownStatus) + "\n");
      break;
  }
}

}  // namespace

// Adds no line end; the caller's text has to bring it.
void printError(Console& console, std::string_view cp932) {
  std::string line = "ERROR: ";
  line.append(cp932);
  console.err.write(line);
}

void printFileError(Console& console, std::string_view cp932) {
  std::string line = "FERROR: ";
  line.append(cp932);
  console.err.write(line);
}

// The closing sequence resets all of the terminal's text attributes, not just the one set here.
void printHighlighted(Console& console, std::string_view cp932) {
  std::string line = "\x1b[21m";
  line.append(cp932);
  line.append("\x1b[m");
  console.out.write(line);
}

std::string errorText(ResultCode result) {
  const auto category = static_cast<ResultCode>(result & 0xFF00);
  // Tested before the table because the low byte is part of this text: with 1A there, the line
  // reads "return of Z9100 is 1A".
  if (category == result::kUnexpectedStatus) {
    return format("return of Z9100 is %02X", static_cast<unsigned>(result & 0xFF));
  }
  for (const ErrorRow& row : kErrorRows) {
    if (row.category == category) return messageText(row.message) + std::string(row.end);
  }
  return messageText(MessageId::CliNoText);
}

void reportResult(Console& console, const ControllerState& state, CriticalErrorState& critical,
                  ResultCode result) {
  // The result is ignored here, whatever it says. Clearing the flag lets the next command report
  // its own result, and the kept text already ends its line.
  if (critical.flag) {
    printFileError(console, critical.text);
    critical.flag = false;
    critical.text.clear();
    return;
  }
  // Blanks five columns from the cursor on and returns to the line's start, so the report begins
  // in the first column.
  console.out.write("     \r");
  if ((result & 0xFF00) != 0) {
    printError(console, errorText(result) + "\n");
  } else {
    printStatusReport(console, state, static_cast<std::uint8_t>(result & 0xFF));
  }
  console.out.write("\n");
}

// The order of the tests and the status cases mirror reportResult and printStatusReport. A status
// added there needs a case here too, or it is named as unknown.
std::string reportedMessage(const CriticalErrorState& critical, ResultCode result) {
  if (critical.flag) {
    std::string text = utf8FromSjis(critical.text);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  if ((result & 0xFF00) != 0) {
    std::string text = utf8FromSjis(errorText(result));
    // Only some texts end in a line end, such as the address error with its "\n" from the table,
    // so it is taken off only if present.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  switch (static_cast<std::uint8_t>(result & 0xFF)) {
    case result::kOk:
    case result::kReported:
      return {};
    case result::kBlankError:
      return std::string(warningName(MessageId::CliBlankError));
    case result::kWriteError:
      return std::string(warningName(MessageId::CliWriteError));
    case result::kVerifyError:
      return std::string(warningName(MessageId::CliVerifyError));
    case result::kOutsideBuffer:
      return std::string(warningName(MessageId::CliOutsideBuffer));
    case result::kEraseError:
      return std::string(warningName(MessageId::CliEraseError));
    case result::kCodeNotSupported:
      return std::string(warningName(MessageId::CliCodeNotSupported));
    case result::kChecksumError:
      return std::string(warningName(MessageId::CliChecksumError));
    case result::kUserBreak:
      return std::string(warningName(MessageId::CliUserBreak));
    default:
      return std::string(messageRow(MessageId::CliUnknownStatus).text);
  }
}

// A second critical error before the next report replaces the first one's text.
CriticalAnswer onCriticalError(CriticalErrorState& critical, int criticalCode) {
  // The mask keeps the index within the table's 16 entries: code 13H, for example, picks entry 3.
  std::string text = messageText(CriticalErrorTexts[static_cast<std::size_t>(criticalCode) & 0x0F]);
  // Leaves room for the line end and the terminating zero that kTextCapacity counts: 40 - 2 = 38
  // bytes of text, so a 50-byte message loses its last 12.
  if (text.size() > CriticalErrorState::kTextCapacity - 2) {
    text.resize(CriticalErrorState::kTextCapacity - 2);
  }
  text.push_back('\n');
  critical.text = std::move(text);
  critical.flag = true;
  return CriticalAnswer::Fail;
}

}  // namespace kvr7
