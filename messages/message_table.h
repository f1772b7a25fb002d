// Every message of both programs, by id, with English words for a user who reads no Japanese.
//
// One table holds every message the programs show: its text as shown, what it means, its likely
// causes and what to do.  kvr7's boxes and kvr7c's reports take their texts from it by id, the
// README's table of messages is this table, and the English line that follows a report on
// standard error is made from its meaning and what to do.  The Japanese texts themselves never
// change.
//
// Both programs use the table, so it sits in a folder of its own above platform/ (it needs only
// the environment and the code page conversion) and below cli/ and screen/; link/ is the serial
// link and knows no words shown to the user.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kvr7 {

class Environment;

// The messages, in the order of the table (and of the README's table of messages).
enum class MessageId : std::uint8_t {
  // kvr7c: error lines on standard error ("ERROR: ...").
  CliCommunicationError,
  CliStatus13,
  CliStatus22,
  CliStatus31,
  CliStatus40,
  CliStatus41,
  CliStatusAny,
  CliNoDevice,
  CliParameterError,
  CliAddressError,
  CliParameterCount,
  CliCommandError,
  CliFileNotFound,
  CliDiskFull,
  CliCannotErase,
  CliNoText,
  CliUnknownStatus,
  CliResponseFile,
  CliBaudRate,
  // kvr7c: warnings on standard output ("WARNING: ...").
  CliBlankError,
  CliWriteError,
  CliVerifyError,
  CliOutsideBuffer,
  CliEraseError,
  CliCodeNotSupported,
  CliChecksumError,
  CliUserBreak,
  // kvr7c: DOS critical errors on standard error ("FERROR: ...").
  CliWriteProtected,
  CliNoDrive,
  CliDriveNotReady,
  CliBadCommand,
  CliCrcError,
  CliBadLength,
  CliSeekError,
  CliUnknownMedium,
  CliSectorNotFound,
  CliOutOfPaper,
  CliWriteFault,
  CliReadFault,
  CliGeneralFailure,
  CliHardwareError,
  CliInvalidChange,
  // kvr7: start-up failures.
  NoCatalogue,
  BaudRate,
  NoAnswerAtStart,
  NoEngine,
  NoTerminal,
  InWindows31,
  InWindows95,
  // kvr7: the result box.
  Done,
  SendFailed,
  ReceiveFailed,
  UnexpectedStatus,
  NoDevice,
  ParameterError,
  CommandError,
  FileInvalid,
  FormatError,
  DiskFull,
  NoText,
  BlankError,
  WriteError,
  VerifyError,
  OutsideBuffer,
  EraseError,
  ChecksumError,
  TimeOut,
  DataNotFound,
  BrokenOff,
  // kvr7: other boxes.
  NotAvailable,
  SettingsChanged,
  NotDevice,
  NoSettings,
  SettingsUnreadable,
  SettingsUnwritable,
  CatalogueGone,
  NoHelp,
  NoShell,
  WriteProtected,
  NoDrive,
  DriveNotReady,
  BadCommand,
  CrcError,
  DataError,
  SeekError,
  UnknownMedium,
  SectorNotFound,
  OutOfPaper,
  WriteFault,
  ReadFault,
  DiskError,
  // Both: English lines of the platform.
  LineCannotOpen,
  LineFailed,
  PortNoAnswer,
  TraceFile,
  LinkNotFollowed,
};

struct MessageHelp {
  MessageId id;
  std::string_view program;  // "kvr7c", "kvr7" or "both"
  // The message as shown (UTF-8).  "XX" stands for two hexadecimal digits and "…" for any text.
  std::string_view text;
  std::string_view meaning;
  std::string_view causes;
  std::string_view action;
};

// Every message of both programs, in the order of the README's table (row n has id n).
std::span<const MessageHelp> messageHelp();

// The row of a message.
const MessageHelp& messageRow(MessageId id);
// The text of a message as shown (CP932).
std::string messageText(MessageId id);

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
