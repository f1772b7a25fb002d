/*
 * Turns result codes into the words the user sees. A code with a non-zero high byte is an error
 * category, looked up in a table and written to the error stream; otherwise the low byte is a
 * status, written to standard output with address and data from the state where it has them. A
 * critical error is kept by onCriticalError and takes precedence over the result until
 * reportResult prints and clears it. reportedMessage gives the outcome as a UTF-8 string without
 * printing, while the console gets code page 932.
 */
#include "cli/messages.h"

#include <cstdint>

namespace kvr7 {

namespace {

struct ErrorRow {
  ResultCode category;
  std::string_view text;  // UTF-8
};

// Matched against the result with its low byte cleared, so a category needs a zero low byte to be
// found. The address error text brings its own newline, which shows as an extra empty line in the
// report.
constexpr ErrorRow kErrorRows[] = {
    {result::kSendFailed, "通信エラ－：ケ－ブル、電源を確認してください"},
    {result::kReceiveFailed, "通信エラ－：ケ－ブル、電源を確認してください"},
    {result::kNoDevice, "デバイスセレクトされていません"},
    {result::kParameterError, "パラメ－タエラ－"},
    {result::kAddressError, "アドレスの指定が誤り\n"},
    {result::kParameterCount, "パラメ－タの数が違います"},
    {result::kCommandError, "コマンドエラ－"},
    {result::kFileError, "ファイルが見つかりません"},
    {result::kDiskFull, "ディスクがいっぱいです"},
    {result::kCannotErase, "ＥＰＲＯＭはデ－タ消去できません"},
};
constexpr std::string_view kUnknownError = "対応するｺ-ﾄﾞがない";
constexpr std::string_view kUnknownStatus = "ERROR: 対応するｺ-ﾄﾞがない２\n";

void printBlankErrorList(Console& console, const ControllerState& state) {
  console.out.write("blank error address - data\n");
  // Pads to the column where "address" begins in the heading: "WARNING: " is 9 characters and
  // "blank error " 12, together 21.
  console.out.write(format("%21s", ""));
  if (state.wordDevice == 0) {
    console.out.write(format(" %05lXH -  %02XH\n", static_cast<unsigned long>(state.errorAddress),
                             static_cast<unsigned>(state.deviceDatum)));
  } else {
    console.out.write(format(" %05lXH - %04XH\n", static_cast<unsigned long>(state.errorAddress),
                             static_cast<unsigned>(state.deviceDatum)));
  }
}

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
  if (s != result::kOk && s != result::kReported) console.out.write("WARNING: ");
  switch (s) {
    case result::kOk:
      console.out.write("OK\n");
      break;
    case result::kBlankError:
      printBlankErrorList(console, state);
      break;
    case result::kWriteError:
      // Padded to 14 characters, as is the verify text, so one list layout fits both.
      console.out.write("write error   ");
      printWriteErrorList(console, state);
      break;
    case result::kVerifyError:
      console.out.write("verify error  ");
      printWriteErrorList(console, state);
      break;
    case result::kOutsideBuffer:
      console.out.write("No access Buffer RAM\n");
      break;
    case result::kEraseError:
      console.out.write("erase error\n");
      break;
    case result::kCodeNotSupported:
      console.out.write("This code is not\n");
      break;
    case result::kChecksumError:
      console.out.write("check sum error\n");
      break;
    case result::kUserBreak:
      console.out.write("user break\n");
      break;
    case result::kReported:
      break;
    default:
      printHighlighted(console, sjis(kUnknownStatus));
      break;
  }
}

}  // namespace

// Adds no newline, so the caller has to end the line.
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

void printHighlighted(Console& console, std::string_view cp932) {
  std::string line = "\x1b[21m";
  line.append(cp932);
  line.append("\x1b[m");
  console.out.write(line);
}

std::string errorText(ResultCode result) {
  const auto category = static_cast<ResultCode>(result & 0xFF00);
  if (category == result::kUnexpectedStatus) {
    // The low byte is the status itself: 0x4A there gives "return of Z9100 is 4A".
    return format("return of Z9100 is %02X", static_cast<unsigned>(result & 0xFF));
  }
  for (const ErrorRow& row : kErrorRows) {
    if (row.category == category) return sjis(row.text);
  }
  return sjis(kUnknownError);
}

void reportResult(Console& console, const ControllerState& state, CriticalErrorState& critical,
                  ResultCode result) {
  // A critical error replaces the command's own report, and its text already ends with a newline.
  // Clearing it keeps it from showing again after the next command.
  if (critical.flag) {
    printFileError(console, critical.text);
    critical.flag = false;
    critical.text.clear();
    return;
  }
  // Five blanks cover the four letters left by showWait, and the carriage return lets the report
  // start at the left edge.
  console.out.write("     \r");
  if ((result & 0xFF00) != 0) {
    printError(console, errorText(result) + "\n");
  } else {
    printStatusReport(console, state, static_cast<std::uint8_t>(result & 0xFF));
  }
  console.out.write("\n");
}

// Leaves the critical error in place. To get its text, call this before reportResult, which clears
// it.
std::string reportedMessage(const CriticalErrorState& critical, ResultCode result) {
  if (critical.flag) {
    std::string text = utf8FromSjis(critical.text);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  if ((result & 0xFF00) != 0) {
    std::string text = utf8FromSjis(errorText(result));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  switch (static_cast<std::uint8_t>(result & 0xFF)) {
    case result::kOk:
    case result::kReported:
      return {};
    case result::kBlankError:
      return "blank error";
    case result::kWriteError:
      return "write error";
    case result::kVerifyError:
      return "verify error";
    case result::kOutsideBuffer:
      return "No access Buffer RAM";
    case result::kEraseError:
      return "erase error";
    case result::kCodeNotSupported:
      return "This code is not";
    case result::kChecksumError:
      return "check sum error";
    case result::kUserBreak:
      return "user break";
    default:
      return std::string(kUnknownStatus.substr(0, kUnknownStatus.size() - 1));
  }
}

CriticalAnswer onCriticalError(CriticalErrorState& critical, int criticalCode) {
  // The mask keeps the index within 0 to 15: code 0x13 takes entry 3.
  std::string text = sjis(CriticalErrorTexts[static_cast<std::size_t>(criticalCode) & 0x0F]);
  // Measured after the conversion to code page 932. With the newline added, the text is at most
  // kTextCapacity - 1 bytes long.
  if (text.size() > CriticalErrorState::kTextCapacity - 2) {
    text.resize(CriticalErrorState::kTextCapacity - 2);
  }
  text.push_back('\n');
  critical.text = std::move(text);
  critical.flag = true;
  // The answer is Fail for every code, without asking the user; the text kept above is shown when
  // the command is reported.
  return CriticalAnswer::Fail;
}

}  // namespace kvr7
