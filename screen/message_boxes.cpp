/*
 * Builds the frame's message boxes and status window from the toolkit's windows. A box that waits
 * for a key is opened on top, made current, filled, held until the key is read and closed. As
 * putLine writes to the current window, each path must also settle which window is current
 * afterwards: the prompt boxes put back the number they remembered, while showResult steps down by
 * one. Result codes become words in resultMessage, and the details under them come from the last
 * operation's report in the frame.
 */
#include "screen/message_boxes.h"

#include <array>
#include <optional>

#include "link/command_set.h"
#include "link/exchange.h"
#include "messages/message_table.h"
#include "platform/base/text.h"
#include "platform/terminal/scan_codes.h"

namespace kvr7 {

namespace {

const std::string& pressKeyPrompt() {
  static const std::string text = sjis("何かキ－を押して下さい");
  return text;
}

// One key; an extended key's scan code is read too and returned instead of the 0.
int readWholeKey(Frame& frame) {
  const int key = readKeyByte(frame);
  return key == 0 ? readKeyByte(frame) : key;
}

// Opens a box and makes it current, so a caller that wants the old window back must save its
// number before the call.
std::uint16_t openBox(Frame& frame, std::uint16_t left, std::uint16_t top, std::uint16_t rows,
                      std::uint16_t columns) {
  openWindow(frame.screen, "", left, top, rows, columns, kColourWord);
  frame.screen.currentWindow = frame.screen.windowCount;
  return frame.screen.windowCount;
}

// The data rows under the first row of a write or verify error.
void putDataRows(Frame& frame) {
  const OperationReport& r = frame.report;
  putLine(frame.screen, 2,
          sjis(" ｱﾄﾞﾚｽ : ") + format("%05lXH", static_cast<unsigned long>(r.errorAddress)));
  putLine(frame.screen, 3, sjis(" ﾊﾞｯﾌｧRAMﾃﾞ-ﾀ : ") + format("%02XH", unsigned{r.bufferDatum}));
  putLine(frame.screen, 4, sjis("   ﾃﾞﾊﾞｲｽﾃﾞ-ﾀ : ") + format("%02XH", unsigned{r.deviceDatum}));
}

// The rows under the first for a programmer status (high byte 0), with its beeps.
void statusRows(Frame& frame, std::uint8_t status) {
  OperationReport& r = frame.report;
  switch (status) {
    case 0x00:
      if (r.sumValid == 1) putLine(frame.screen, 3, format(" SUM = %04XH", unsigned{r.sum}));
      // Cleared even when no sum was shown, so an old sum cannot turn up under a later result.
      r.sumValid = 0;
      doneBeep(frame);
      break;
    case 0x10:
      putLine(frame.screen, 2,
              sjis(" ｱﾄﾞﾚｽ : ") + format("%05lXH", static_cast<unsigned long>(r.errorAddress)));
      putLine(frame.screen, 3, sjis("  ﾃﾞ-ﾀ : ") + format("%02XH", unsigned{r.deviceDatum}));
      break;
    case 0x11:
    case 0x12:
      putDataRows(frame);
      break;
    case 0x34:
      doneBeep(frame);
      break;
    default:
      break;
  }
}

// Shows text (CP932) and waits for one key.
void showTextUntilKey(Frame& frame, std::string_view text) {
  const std::uint16_t remembered = frame.screen.currentWindow;
  openBox(frame, 20, 12, 7, 40);
  putLine(frame.screen, 1, text);
  putLine(frame.screen, 2, pressKeyPrompt());
  // Keys typed before the box appeared are dropped, or one of them would close it unread.
  flushKeyboard(frame.link);
  readWholeKey(frame);
  dropWaitingKeys(frame);
  closeTopWindow(frame.screen);
  frame.screen.currentWindow = remembered;
}

}  // namespace

std::optional<MessageId> resultMessage(ResultCode code) {
  // The high byte decides first; the low byte, the programmer's status, counts when the high byte
  // is 0. So 0x0011 gives WriteError, while a code with the high byte of kSendFailed gives
  // SendFailed whatever its low byte.
  switch (code & 0xFF00) {
    case 0:
      break;
    case result::kSendFailed:
      return MessageId::SendFailed;
    case result::kReceiveFailed:
      return MessageId::ReceiveFailed;
    case result::kUnexpectedStatus:
      return MessageId::UnexpectedStatus;
    case result::kNoDevice:
      return MessageId::NoDevice;
    case result::kParameterError:
      return MessageId::ParameterError;
    case result::kCommandError:
      return MessageId::CommandError;
    case result::kFileError:
      return MessageId::FileInvalid;
    case result::kFormatError:
      return MessageId::FormatError;
    case result::kDiskFull:
      return MessageId::DiskFull;
    case result::kCannotErase:
      return std::nullopt;
    default:
      return MessageId::NoText;
  }
  switch (code & 0xFF) {
    case 0x00:
      return MessageId::Done;
    case 0x10:
      return MessageId::BlankError;
    case 0x11:
      return MessageId::WriteError;
    case 0x12:
      return MessageId::VerifyError;
    case 0x13:
      return MessageId::OutsideBuffer;
    case 0x16:
      return MessageId::EraseError;
    case 0x30:
      return MessageId::ChecksumError;
    case 0x32:
      return MessageId::TimeOut;
    case 0x33:
      return MessageId::DataNotFound;
    case 0x34:
      return MessageId::BrokenOff;
    default:
      return std::nullopt;
  }
}

void doneBeep(Frame& frame) {
  if (frame.terminal.tone) frame.terminal.tone();
  // The wait gives the beep its 100 ms and is kept when no tone hook is set, so the timing stays
  // the same.
  frame.link.pc.clock().waitMs(100);
}

void errorBeep(Frame& frame) {
  doneBeep(frame);
  frame.link.pc.clock().waitMs(50);
  doneBeep(frame);
}

void showProgress(Frame& frame, int on) {
  if (on == 0) {
    // Closes whatever window is on top, so windows opened above the progress box must be gone by
    // now.
    closeTopWindow(frame.screen);
    return;
  }
  openWindow(frame.screen, "", 20, 12, 3, 20, kColourWord);
  const std::uint16_t remembered = frame.screen.currentWindow;
  frame.screen.currentWindow = frame.screen.windowCount;
  putLine(frame.screen, 0, sjis("      実行中"));
  putLine(frame.screen, 1, sjis("　ESCで中止します"));
  frame.screen.currentWindow = remembered;
}

void pressAnyKey(Frame& frame, MessageId message) {
  showTextUntilKey(frame, messageText(message));
}

void showResult(Frame& frame, ResultCode code) {
  openBox(frame, 20, 12, 7, 40);
  if (const std::optional<MessageId> message = resultMessage(code)) {
    putLine(frame.screen, 1, messageText(*message));
  }
  if ((code & 0xFF00) != 0) {
    const bool communication =
        (code & 0xFF00) == result::kSendFailed || (code & 0xFF00) == result::kReceiveFailed;
    if (communication && frame.terminal.lineNotice) {
      // Notices get rows 3 and 4 at most, as row 5 holds the prompt; further ones are dropped.
      std::uint16_t row = 3;
      for (const std::string& notice : frame.terminal.lineNotice()) {
        if (row < 5) putLine(frame.screen, row++, notice);
      }
    }
  } else {
    statusRows(frame, static_cast<std::uint8_t>(code & 0xFF));
  }
  // statusRows has already sounded the done beep for status 0x00 and 0x34; the error beep is for
  // codes other than these three.
  if (code != result::kOk && code != result::kCodeNotSupported && code != result::kUserBreak) {
    errorBeep(frame);
  }
  putLine(frame.screen, 5, pressKeyPrompt());
  flushKeyboard(frame.link);
  // Also the keys still on their way: an ESC typed during the operation may still be waiting
  // for the rest of a sequence, and must not close the box the moment it comes out.
  frame.link.pc.keyboard().discardTyped();
  readWholeKey(frame);
  dropWaitingKeys(frame);
  programmerOnline(frame.link);
  closeTopWindow(frame.screen);
  // openBox made the box current, so one less is the window below it: box 4 leaves 3 current. That
  // need not be the window that was current before the call, so a caller selects its own again, as
  // runEntry does.
  --frame.screen.currentWindow;
}

int confirm(Frame& frame, std::string_view question) {
  const std::string text = std::string(question) + " (Y/N)";
  const std::uint16_t remembered = frame.screen.currentWindow;
  // The width follows the byte count, one column per CP932 byte: the quit question has 11 bytes,
  // the suffix makes 17, and the box is 21 wide.
  openBox(frame, 26, 11, 2, static_cast<std::uint16_t>(text.size() + 4));
  putLine(frame.screen, 1, text);
  int answer = -1;
  while (answer < 0) {
    switch (readWholeKey(frame)) {
      case 'Y':
      case 'y':
      case keys::kEnter:
        answer = 1;
        break;
      case 'N':
      case 'n':
      case keys::kEsc:
      case keys::kBackspace:
        answer = 0;
        break;
      default:
        break;
    }
  }
  dropWaitingKeys(frame);
  closeTopWindow(frame.screen);
  frame.screen.currentWindow = remembered;
  return answer;
}

std::vector<std::string> statusLines(const Frame& frame) {
  const SelectedDevice& d = frame.device;
  const BufferSettings& b = frame.buffer;
  std::vector<std::string> lines;
  lines.push_back(sjis("ROMﾊﾞｰｼﾞｮﾝ    V") + frame.romVersion);
  lines.push_back(sjis("ﾃﾞﾊﾞｲｽ"));
  lines.push_back(sjis(" ﾒｰｶｰ名      ") + d.makerName);
  lines.push_back(sjis(" ﾃﾞﾊﾞｲｽ名     ") + d.deviceName);
  std::string type;
  if (d.deviceType == "EP") type = "EPROM";
  if (d.deviceType == "EE") type = "EEPROM";
  if (d.deviceType == "FE") type = "FLASH MEMORY";
  lines.push_back(sjis(" ﾃﾞﾊﾞｲｽ種     ") + type);
  lines.push_back(sjis(" ｽﾀｰﾄｱﾄﾞﾚｽ    ") +
                  format("%05lX", static_cast<unsigned long>(d.startAddress)));
  lines.push_back(sjis(" ｴﾝﾄﾞｱﾄﾞﾚｽ    ") +
                  format("%05lX", static_cast<unsigned long>(d.endAddress)));
  static constexpr std::array<const char*, 3> kModes = {" ALL", " ODD", "EVEN"};
  // The test also keeps the index inside kModes; without this line the rows below move up by one.
  if (d.mode <= 2) lines.push_back(sjis(" ﾓｰﾄﾞ         ") + kModes[d.mode]);
  lines.push_back(sjis("ﾊﾞｯﾌｧRAM"));
  lines.push_back(sjis(" ｽﾀｰﾄｱﾄﾞﾚｽ    ") +
                  format("%05lX", static_cast<unsigned long>(b.bufferStart)));
  if (d.wordDevice == 1) {
    lines.push_back(
        sjis(b.bufferType == 0 ? " ﾊﾞｯﾌｧﾀｲﾌﾟ    EVEN = LOW" : " ﾊﾞｯﾌｧﾀｲﾌﾟ    EVEN = HIGH"));
  } else {
    // An empty row stands in for the buffer type, so the list is as long as for a word device.
    lines.emplace_back();
  }
  return lines;
}

void showStatus(Frame& frame, int redraw) {
  if (redraw == 0) {
    openWindow(frame.screen, sjis(" ステ－タス "), 48, 1, 13, 31, kColourWord);
    frame.screen.currentWindow = frame.screen.windowCount;
  } else {
    // Relies on the status window having been opened third; the window current before is not put
    // back.
    frame.screen.currentWindow = kStatusWindow;
    clearWindow(frame.screen);
  }
  const std::vector<std::string> lines = statusLines(frame);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    putLine(frame.screen, static_cast<std::uint16_t>(n + 1), lines[n]);
  }
}

std::string criticalErrorText(int criticalCode) {
  static constexpr std::array<MessageId, 13> kTexts = {
      MessageId::WriteProtected, MessageId::NoDrive,       MessageId::DriveNotReady,
      MessageId::BadCommand,     MessageId::CrcError,      MessageId::DataError,
      MessageId::SeekError,      MessageId::UnknownMedium, MessageId::SectorNotFound,
      MessageId::OutOfPaper,     MessageId::WriteFault,    MessageId::ReadFault,
      MessageId::DiskError};
  // The code is the table index: 0 gives WriteProtected, 2 DriveNotReady, 12 DiskError. Codes
  // outside 0 to 12 give an empty string, and the box then shows just the prompt.
  if (criticalCode < 0 || criticalCode >= static_cast<int>(kTexts.size())) return {};
  return messageText(kTexts[static_cast<std::size_t>(criticalCode)]);
}

CriticalAnswer onCriticalError(Frame& frame, int criticalCode) {
  showTextUntilKey(frame, criticalErrorText(criticalCode));
  // With Ignore as the answer the DOS call carries on, so this flag is how file code learns of the
  // error.
  frame.diskErrorFlag = 1;
  return CriticalAnswer::Ignore;
}

void installCriticalErrorHandler(Frame& frame) {
  // The handler holds a reference to the frame, so the frame must live as long as the handler can
  // be called.
  frame.dos.setCriticalErrorHandler(
      [&frame](int criticalCode) { return onCriticalError(frame, criticalCode); });
}

}  // namespace kvr7
