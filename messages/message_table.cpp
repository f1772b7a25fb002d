/*
 * Keeps one constant table of what the two programs can show, each row pairing a shown text with
 * an English meaning, causes and an action, and finds rows in it from either end. A message id
 * leads straight to its row by position, which a compile-time check of the row order makes
 * possible. A text seen on the screen leads back to its row by comparison, first as it stands and
 * then with placeholders standing for the variable parts. Whether an English line is wanted is
 * read from the environment, separately from building that line out of a row. The table is the
 * only shared data and is constant, so the calls need no particular order.
 */
#include "messages/message_table.h"

#include <optional>

#include "platform/base/environment.h"
#include "platform/base/text.h"

namespace kvr7 {
namespace {

// The causes for the four rows where the programmer could not be reached: CliCommunicationError,
// NoAnswerAtStart, SendFailed and ReceiveFailed. An edit here changes all four.
constexpr std::string_view kCable =
    "cable not plugged in or on another port; programmer switched off; programmer at another "
    "speed";
// The action that goes with kCable in the same four rows. Unlike the causes, it ends up in the
// line hintLine builds, so it has to read well after "; ".
constexpr std::string_view kCableAction =
    "check the cable and the power, the port (KVR7_COM1, KVR7_COM2, -P) and the speed (-S)";

// Each row holds the id, the program ("kvr7", "kvr7c" or "both"), the text shown, its meaning, its
// causes and the action; "-" stands for nothing to say. Texts are compared byte for byte, so
// spelling matters: CliCrcError and CrcError write the same words with different long-vowel marks
// and must stay as shown. "XX" or "…" inside a text acts as a placeholder in findMessageHelp, so
// neither can be used there as plain characters. A new row goes at the position its id gives.
constexpr MessageHelp kMessages[] = {
    // kvr7c: error lines on standard error ("ERROR: ...").
    {MessageId::CliCommunicationError, "kvr7c", "通信エラ－：ケ－ブル、電源を確認してください",
     "communication error: the programmer did not answer, or a command could not be sent", kCable,
     kCableAction},
    {MessageId::CliStatus13, "kvr7c", "return of Z9100 is 13",
     "the image does not fit the buffer RAM from the offset given (binary load)",
     "offset too large; file larger than the buffer RAM (512 KB)",
     "give a smaller offset or a smaller file"},
    {MessageId::CliStatus22, "kvr7c", "return of Z9100 is 22",
     "the programmer has no device selected, or the chip in the socket is not the selected part",
     "no T command since the programmer was switched on; another chip in the socket",
     "select the device with T and check the chip in the socket"},
    {MessageId::CliStatus31, "kvr7c", "return of Z9100 is 31",
     "the programmer could not decode the records of the file",
     "the file is not of the kind chosen; a damaged line",
     "is the file of the kind chosen: LH Intel HEX, LS S records, LB binary?"},
    {MessageId::CliStatus40, "kvr7c", "return of Z9100 is 40", "the programmer refused the command",
     "a field out of range for the programmer; a programmer with other firmware",
     "check the fields of the command (? lists the commands)"},
    {MessageId::CliStatus41, "kvr7c", "return of Z9100 is 41",
     "the address range lies outside the device, or its start is after its end",
     "an end address beyond the size of the selected device",
     "give a range within the device (T shows the device selected)"},
    {MessageId::CliStatusAny, "kvr7c", "return of Z9100 is XX",
     "the programmer answered with a status (the two digits) the command does not expect",
     "programmer in another state (switched off and on meanwhile); other firmware",
     "repeat the command; if it stays, switch the programmer off and on"},
    {MessageId::CliNoDevice, "kvr7c", "デバイスセレクトされていません", "no device is selected",
     "the programmer reports no device; T not given yet",
     "select the device with T and its code (the codes are listed in KVR7.DEV)"},
    {MessageId::CliParameterError, "kvr7c", "パラメ－タエラ－", "a parameter is not acceptable",
     "a field that is not hexadecimal or too long; a file name missing",
     "addresses have 1 to 5 hexadecimal digits, offsets 1 to 8, the mode is A, O or E"},
    {MessageId::CliAddressError, "kvr7c", "アドレスの指定が誤り",
     "an address is wrong: not hexadecimal, out of range, start after end, or missing",
     "a typing error; the end address of a save left out",
     "give addresses of 1 to 5 hexadecimal digits, the start not after the end"},
    {MessageId::CliParameterCount, "kvr7c", "パラメ－タの数が違います",
     "wrong number of parameters", "too many or too few fields separated by commas",
     "give the fields the command takes (? lists the commands)"},
    {MessageId::CliCommandError, "kvr7c", "コマンドエラ－", "no such command",
     "a typing error; a line of more than 128 characters", "? lists the commands"},
    {MessageId::CliFileNotFound, "kvr7c", "ファイルが見つかりません",
     "the file was not found, or it cannot be opened or created",
     "wrong name or directory; an empty file (LB); not a regular file; no permission",
     "check the name and the directory, and that the file can be read or written"},
    {MessageId::CliDiskFull, "kvr7c", "ディスクがいっぱいです",
     "writing the file failed: the disk is full", "no space left; a medium that fails",
     "make room on the disk or save to another one"},
    {MessageId::CliCannotErase, "kvr7c", "ＥＰＲＯＭはデ－タ消去できません",
     "an EPROM cannot be erased by the programmer", "E given for a UV-erasable EPROM",
     "erase the EPROM with ultraviolet light (the eraser)"},
    {MessageId::CliNoText, "kvr7c", "対応するｺ-ﾄﾞがない",
     "the result has no text of its own; after LH: a line of the file is not an Intel HEX record",
     "a blank line, a line without ':' or a file that is not Intel HEX",
     "check that every line of the file is an Intel HEX record"},
    {MessageId::CliUnknownStatus, "kvr7c", "ERROR: 対応するｺ-ﾄﾞがない２",
     "the programmer reported a status that has no text (for example 33: not found)",
     "a status of the programmer this program does not name", "repeat the command"},
    {MessageId::CliResponseFile, "kvr7c", "レスポンスファイルがオ－プンできません",
     "the response file named with @ cannot be opened", "wrong name; no permission",
     "check the name after @"},
    {MessageId::CliBaudRate, "kvr7c", "ボ－レトのセットに失敗しました",
     "the speed given with -S is not 4800, 9600, 19200 or 38400", "a typing error",
     "give one of 4800, 9600, 19200, 38400"},
    // kvr7c: warnings on standard output ("WARNING: ...").
    {MessageId::CliBlankError, "kvr7c", "blank error",
     "the device is not blank at the address shown",
     "a device written before; a blank check of the wrong range",
     "erase the device (EPROM: ultraviolet light, others: E)"},
    {MessageId::CliWriteError, "kvr7c", "write error",
     "a location of the device did not take the value of the buffer",
     "device not erased; wrong device selected; a worn-out device",
     "erase the device and check the selected type"},
    {MessageId::CliVerifyError, "kvr7c", "verify error",
     "the device differs from the buffer at the address shown",
     "buffer changed since the device was written; wrong range or mode",
     "write the device again, or load the right image first"},
    {MessageId::CliOutsideBuffer, "kvr7c", "No access Buffer RAM",
     "the data does not fit the buffer RAM", "addresses of the file or the offset beyond 7FFFF",
     "give an offset that brings the image within the buffer"},
    {MessageId::CliEraseError, "kvr7c", "erase error", "the device could not be erased",
     "a worn-out or protected device", "try again; replace the device"},
    {MessageId::CliCodeNotSupported, "kvr7c", "This code is not",
     "the programmer does not know the device code", "a code that is not in the programmer's list",
     "give a code listed in KVR7.DEV to T"},
    {MessageId::CliChecksumError, "kvr7c", "check sum error",
     "a record of the file has a wrong checksum", "a damaged or hand-edited file",
     "make the file again from its source"},
    {MessageId::CliUserBreak, "kvr7c", "user break",
     "the operation was broken off (ESC, Ctrl-C or a K pause)", "ESC pressed",
     "repeat the command; a device or buffer may be partly done"},
    // kvr7c: DOS critical errors on standard error ("FERROR: ...").
    {MessageId::CliWriteProtected, "kvr7c", "書き込み禁止のディスクです",
     "the disk is write-protected", "a read-only file system or medium",
     "save to a writable directory"},
    {MessageId::CliNoDrive, "kvr7c", "存在しません", "the drive does not exist",
     "a drive letter not mapped", "map the drive in KVR7_DRIVES"},
    {MessageId::CliDriveNotReady, "kvr7c", "ドライブの準備ができていません",
     "the drive is not ready", "A: or B: (no medium); a removable medium taken out",
     "use a drive mapped in KVR7_DRIVES"},
    {MessageId::CliBadCommand, "kvr7c", "コマンドが違います", "the drive refused the request",
     "a device fault", "try again"},
    {MessageId::CliCrcError, "kvr7c", "デ－タＣＲＣエラ－", "the data read is damaged (CRC error)",
     "a failing medium", "copy the file to another medium"},
    {MessageId::CliBadLength, "kvr7c", "構造体の長さが違います",
     "the request to the drive was malformed", "a device fault", "try again"},
    {MessageId::CliSeekError, "kvr7c", "シ－クエラ－",
     "the drive could not find the place (seek error)", "a failing medium", "try another medium"},
    {MessageId::CliUnknownMedium, "kvr7c", "存在しないメディアタイプ",
     "the medium is of an unknown type", "an unformatted medium", "use a formatted medium"},
    {MessageId::CliSectorNotFound, "kvr7c", "セクタが見つかりません",
     "a sector of the medium was not found", "a failing medium", "try another medium"},
    {MessageId::CliOutOfPaper, "kvr7c", "プリンタの用紙切れです", "the printer is out of paper",
     "no paper", "put paper in (KVR7_LPT1 names the printer)"},
    {MessageId::CliWriteFault, "kvr7c", "ディスクに書き込めません",
     "the disk cannot be written (write fault)", "an input/output error of the medium",
     "save to another medium"},
    {MessageId::CliReadFault, "kvr7c", "ディスクが読み込めません",
     "the disk cannot be read (read fault)", "an input/output error of the medium",
     "copy the file to another medium"},
    {MessageId::CliGeneralFailure, "kvr7c", "ディスク不良", "the disk failed (general failure)",
     "a failing medium", "try another medium"},
    {MessageId::CliHardwareError, "kvr7c", "ハ－ドウェアのエラ－です", "a hardware error",
     "a device fault", "try again"},
    {MessageId::CliInvalidChange, "kvr7c", "ディスクの交換が不正です",
     "the medium was changed while in use", "a medium taken out during the command",
     "put the medium back and repeat the command"},
    // kvr7: start-up failures.
    {MessageId::NoCatalogue, "kvr7", "KVR7.DEV が見つかりません。",
     "the device catalogue KVR7.DEV was not found",
     "not in the current directory, a PATH directory or the installed data directory",
     "start kvr7 where KVR7.DEV is, or install the data files"},
    {MessageId::BaudRate, "kvr7", "ボ－レ－ト設定エラ－",
     "the speed given with -S is not 4800, 9600, 19200 or 38400", "a typing error",
     "give one of 4800, 9600, 19200, 38400"},
    {MessageId::NoAnswerAtStart, "kvr7", "通信が出来ません",
     "the programmer did not answer at start-up", kCable, kCableAction},
    {MessageId::NoEngine, "kvr7", "ウィンドウエンジンが見つかりません（割り込み XXH、WENGIN）",
     "the window engine is not at the interrupt WENGIN names",
     "WENGIN set to another interrupt than the engine's", "unset WENGIN or give the engine's"},
    {MessageId::NoTerminal, "kvr7", "kvr7: 端末がありません (…)", "kvr7 has no terminal to draw on",
     "started without a controlling terminal (cron, a service, setsid)",
     "run kvr7 in a terminal; kvr7c works without one"},
    {MessageId::InWindows31, "kvr7",
     "このプログラムは Windows3.1の DOS窓(又はDOSﾌﾟﾛﾝﾌﾟﾄ)では動作しません",
     "the program does not run in a Windows 3.1 DOS box", "started inside Windows 3.1",
     "leave Windows and start it again"},
    {MessageId::InWindows95, "kvr7",
     "このプログラムは Windows95 の DOS窓(又はDOSﾌﾟﾛﾝﾌﾟﾄ)では動作しません",
     "the program does not run in a Windows 95 DOS box", "started inside Windows 95",
     "restart the computer in MS-DOS mode and start it again"},
    // kvr7: the result box.
    {MessageId::Done, "kvr7", "正常終了", "done", "-", "-"},
    {MessageId::SendFailed, "kvr7", "送信できません",
     "a command could not be sent to the programmer", kCable, kCableAction},
    {MessageId::ReceiveFailed, "kvr7", "受信できません", "no answer from the programmer", kCable,
     kCableAction},
    {MessageId::UnexpectedStatus, "kvr7", "受信した返り値がおかしい",
     "the programmer answered with an unexpected status",
     "no device selected in the programmer; a file it could not decode; other firmware",
     "select the device again (F1); check the file's kind"},
    {MessageId::NoDevice, "kvr7", "デバイス設定不備", "no device is selected", "F1 not used yet",
     "choose the device with F1"},
    {MessageId::ParameterError, "kvr7", "パラメ－タ－エラ－", "a value typed is not acceptable",
     "an address out of range or not hexadecimal", "type the value again"},
    {MessageId::CommandError, "kvr7", "コマンドエラ－", "the programmer refused the command",
     "other firmware", "repeat; switch the programmer off and on"},
    {MessageId::FileInvalid, "kvr7", "ファイル名が無効です",
     "the file was not found or cannot be opened or created",
     "wrong name or directory; an empty file; no permission",
     "choose the file again in the selector"},
    {MessageId::FormatError, "kvr7", "ファイルフォ－マットエラ－",
     "the file is not an Intel HEX file", "a blank line or a line without ':'",
     "check the file's kind"},
    {MessageId::DiskFull, "kvr7", "ディスクがいっぱいです",
     "writing the file failed: the disk is full", "no space left; a medium that fails",
     "make room on the disk or save to another one"},
    {MessageId::NoText, "kvr7", "？？？？？？", "a result without a text of its own", "-",
     "repeat the action"},
    {MessageId::BlankError, "kvr7", "ブランクエラ－",
     "the device is not blank at the address shown", "a device written before", "erase the device"},
    {MessageId::WriteError, "kvr7", "書き込みエラ－",
     "a location of the device did not take the value of the buffer",
     "device not erased; wrong device selected", "erase the device and check the selected type"},
    {MessageId::VerifyError, "kvr7", "比較エラ－",
     "the device differs from the buffer at the address shown",
     "buffer changed since the device was written", "write the device again"},
    {MessageId::OutsideBuffer, "kvr7", "ﾊﾞｯﾌｧにﾛｰﾄﾞできません",
     "the data does not fit the buffer RAM", "addresses of the file or the offset beyond 7FFFF",
     "give another offset"},
    {MessageId::EraseError, "kvr7", "消去エラ－", "the device could not be erased",
     "a worn-out or protected device", "try again; replace the device"},
    {MessageId::ChecksumError, "kvr7", "サムエラ－", "a record of the file has a wrong checksum",
     "a damaged file", "make the file again from its source"},
    {MessageId::TimeOut, "kvr7", "Time Out Error", "the programmer reported a time-out",
     "a device that does not answer", "check the device in the socket"},
    {MessageId::DataNotFound, "kvr7", "デ－タが見つかりません",
     "the byte searched for was not found", "-", "search another range or value"},
    {MessageId::BrokenOff, "kvr7", "処理を中止しました", "the operation was broken off (ESC)",
     "ESC pressed", "repeat it; a device or buffer may be partly done"},
    // kvr7: other boxes.
    {MessageId::NotAvailable, "kvr7", "この機能は使用できません", "this function is not available",
     "-", "-"},
    {MessageId::SettingsChanged, "kvr7", "設定を変更しました", "the range and mode were changed",
     "-", "-"},
    {MessageId::NotDevice, "kvr7", "NOT DEVICE", "no device is selected", "F1 not used yet",
     "choose the device with F1"},
    {MessageId::NoSettings, "kvr7", "KVR7.SET がありません。", "there is no settings file to load",
     "nothing saved yet (F8)", "save the settings with F8 first"},
    {MessageId::SettingsUnreadable, "kvr7", "KVR7.SET を読み込めません。",
     "the settings file cannot be read", "a damaged or foreign file; no permission",
     "save the settings again with F8"},
    {MessageId::SettingsUnwritable, "kvr7", "KVR7.SET を書き込めません。",
     "the settings file cannot be written", "a read-only directory; a full disk",
     "start kvr7 in a writable directory"},
    {MessageId::CatalogueGone, "kvr7", "KVR7.DEVが、見つかりません",
     "the device catalogue cannot be read for the list", "KVR7.DEV removed while kvr7 runs",
     "put KVR7.DEV back"},
    {MessageId::NoHelp, "kvr7", "ＨＥＬＰがありません。",
     "the help file KVR7.HLP has no text for this place", "KVR7.HLP missing or of another version",
     "install the data files again"},
    {MessageId::NoShell, "kvr7", "メモリーが足りません。", "the shell (F9) could not be started",
     "COMSPEC or SHELL naming a program that cannot run", "set COMSPEC to a working shell"},
    {MessageId::WriteProtected, "kvr7", "書き込み禁止のディスクです", "the disk is write-protected",
     "a read-only file system or medium", "save to a writable directory"},
    {MessageId::NoDrive, "kvr7", "存在しません", "the drive does not exist",
     "a drive letter not mapped", "map the drive in KVR7_DRIVES"},
    {MessageId::DriveNotReady, "kvr7", "ドライブの準備ができていません", "the drive is not ready",
     "A: or B: (no medium); a removable medium taken out", "use a drive mapped in KVR7_DRIVES"},
    {MessageId::BadCommand, "kvr7", "コマンドが違います", "the drive refused the request",
     "a device fault", "try again"},
    {MessageId::CrcError, "kvr7", "データＣＲＣエラー", "the data read is damaged (CRC error)",
     "a failing medium", "copy the file to another medium"},
    {MessageId::DataError, "kvr7", "データエラー", "the data read is damaged", "a failing medium",
     "copy the file to another medium"},
    {MessageId::SeekError, "kvr7", "シ－クエラ－",
     "the drive could not find the place (seek error)", "a failing medium", "try another medium"},
    {MessageId::UnknownMedium, "kvr7", "メディアが違います", "the medium is of an unknown type",
     "an unformatted medium", "use a formatted medium"},
    {MessageId::SectorNotFound, "kvr7", "セクタが見つかりません",
     "a sector of the medium was not found", "a failing medium", "try another medium"},
    {MessageId::OutOfPaper, "kvr7", "プリンタ用紙切れ", "the printer is out of paper", "no paper",
     "put paper in (KVR7_LPT1 names the printer)"},
    {MessageId::WriteFault, "kvr7", "書き込みエラー", "the disk cannot be written",
     "an input/output error; a full disk", "save to another medium"},
    {MessageId::ReadFault, "kvr7", "読み込みエラー", "the disk cannot be read",
     "an input/output error", "copy the file to another medium"},
    {MessageId::DiskError, "kvr7", "ディスクエラー", "the disk failed", "a failing medium",
     "try another medium"},
    // Both: English lines of the platform.
    {MessageId::LineCannotOpen, "both", "COMn (…): …",
     "the line of the port cannot be opened: where its wiring was named (--port, KVR7_COM1 / "
     "KVR7_COM2, or the default /dev/ttyS0 / /dev/ttyS1), then the reason",
     "no such device; no permission; busy; a mistyped wiring",
     "as the line says (ls /dev/serial/by-id lists the adapters); name the port with --port"},
    {MessageId::LineFailed, "both", "COMn: …: …", "the line of the port failed for good",
     "unplugged; a server that closed", "check the device or server named"},
    {MessageId::PortNoAnswer, "both", "COMn (…, … baud): …",
     "the port that did not answer, what it is wired to, its speed and what went wrong: no "
     "answer within the waiting limit, bytes that are no answer (the first of them shown), a "
     "wait broken off by a signal, or a line that failed",
     "as for the communication error; bytes that are no answer: another speed or another device "
     "on the line; a failed line at once: a server that serves one client at a time (kvr7sim) "
     "busy with another; over rfc2217 a server reporting CTS low",
     "as the line says; a 3-wire cable or a pseudo-terminal behind an rfc2217 server needs "
     "?cts=ignore"},
    {MessageId::TraceFile, "both", "KVR7_TRACE: …",
     "the trace file cannot be opened, or no longer be written",
     "a directory that does not exist; a full disk", "give KVR7_TRACE a writable file"},
    {MessageId::LinkNotFollowed, "both", "…: not followed: …",
     "the file named is a symbolic link that was not followed, so it was neither read nor "
     "replaced (after the file error)",
     "a link of another user in a sticky directory that everyone may write to, such as /tmp: "
     "there only links of your own or of the directory's owner are followed",
     "save or load under a name that is no such link, or make the link yourself"},
};

// Takes capitals only, so "4A" can fill an "XX" placeholder and "4a" cannot. It compares plain
// characters and does not depend on the locale.
bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Stands in a row's text for a part that varies, such as a path or a reason. It is one character
// on the screen but several bytes in UTF-8, which is why it is searched for and cut off as a
// string, by its size().
constexpr std::string_view kAnyText = "…";

// Tells the rows that are patterns from those with a fixed text. Both marks count anywhere in the
// text, as in "KVR7_TRACE: …" or in the NoEngine row, where "XX" is followed by "H".
bool hasPlaceholder(std::string_view text) {
  return text.find("XX") != std::string_view::npos || text.find(kAnyText) != std::string_view::npos;
}

// The same text can belong to both programs: "ディスクがいっぱいです" is CliDiskFull for kvr7c and DiskFull
// for kvr7. Without this test a search for kvr7 would stop at the kvr7c row, which comes first.
bool forProgram(const MessageHelp& row, std::string_view program) {
  return row.program == program || row.program == "both";
}

// Row n of the table is the message with id n.
constexpr bool idsInOrder() {
  // Evaluated while compiling. If the rows of CliStatus13 (1) and CliStatus22 (2) changed places,
  // n = 1 would meet id 2 and the build would stop, instead of messageRow giving the help of
  // another message.
  for (std::size_t n = 0; n < std::size(kMessages); ++n) {
    if (static_cast<std::size_t>(kMessages[n].id) != n) return false;
  }
  // The loop proves the order of the rows present, but not that the last ones are there; the count
  // does that. LinkNotFollowed is named as the last id, so a row added after it needs its own id
  // named here.
  return std::size(kMessages) == static_cast<std::size_t>(MessageId::LinkNotFollowed) + 1;
}
// messageRow indexes the table without searching, and this is what entitles it to.
static_assert(idsInOrder(), "the rows of the table are in the order of their ids");

}  // namespace

// The span views the constant table itself, so it stays valid for the whole run, and element n is
// the row with id n.
std::span<const MessageHelp> messageHelp() {
  return kMessages;
}

// The id is used as the index with no range check. It has to be an enumerator that has a row, not
// a number cast to MessageId.
const MessageHelp& messageRow(MessageId id) {
  return kMessages[static_cast<std::size_t>(id)];
}

// Gives the text after sjis(), whereas findMessageHelp compares with the table's UTF-8 text; look
// a message up by its UTF-8 form, not by this result. Placeholders are not filled in: the text of
// CliStatusAny still contains "XX".
std::string messageText(MessageId id) {
  return sjis(messageRow(id).text);
}

// Matches the whole text, not a part of it: each call deals with the front of the pattern and
// hands the remainder of both to itself, until the pattern is used up. Text left over at that
// point means no match. The recursion goes about as deep as the pattern is long, which suits the
// short texts of the table.
bool matchesMessageText(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.substr(0, kAnyText.size()) == kAnyText) {
    const std::string_view rest = pattern.substr(kAnyText.size());
    // Tries the shortest stretch first and lengthens it until the rest of the pattern fits. For
    // "…)" against "a))", skip = 1 leaves "))" for ")", which fails with one character over; skip
    // = 2 leaves ")" and matches. Starting at 1 means the placeholder needs at least one byte, so
    // "KVR7_TRACE: " with nothing after it does not match. The steps are bytes, not characters; a
    // stretch ending inside a character fails on the literal that follows or on the text left
    // over.
    for (std::size_t skip = 1; skip <= text.size(); ++skip) {
      if (matchesMessageText(rest, text.substr(skip))) return true;
    }
    return false;
  }
  // Exactly two digits are taken: "is XX" matches "is 4A", but not "is 4" or "is 4A0". The size is
  // tested before text[0] and text[1] are read, and it also keeps substr(2) within the text. A
  // single X in a pattern is an ordinary letter.
  if (pattern.substr(0, 2) == "XX") {
    return text.size() >= 2 && isHexDigit(text[0]) && isHexDigit(text[1]) &&
           matchesMessageText(pattern.substr(2), text.substr(2));
  }
  // One literal byte per call, so a Japanese character takes several. The test for an empty text
  // comes first because front() must not be called on one.
  return !text.empty() && pattern.front() == text.front() &&
         matchesMessageText(pattern.substr(1), text.substr(1));
}

// Expects the message alone, in UTF-8. The rows leave out the "ERROR: " or "WARNING: " that
// precedes the text on a line (CliUnknownStatus is the exception and includes it), so a line
// passed with that prefix is in general not found. The result points into the constant table and
// is not to be freed; it is null when no row fits.
const MessageHelp* findMessageHelp(std::string_view program, std::string_view shownUtf8) {
  // Equal texts are looked for in the whole table before any pattern is tried, so a specific row
  // such as CliStatus13 wins over CliStatusAny wherever the two stand. It also finds a text quoted
  // with its placeholder: "return of Z9100 is XX" is equal to its row, though "XX" itself is not
  // two hexadecimal digits.
  for (const MessageHelp& row : kMessages) {
    if (forProgram(row, program) && row.text == shownUtf8) return &row;
  }
  // With "return of Z9100 is 55" no row is equal, and CliStatusAny matches here. The first fitting
  // pattern wins, so row order counts: "KVR7_TRACE: x: not followed: y" fits both TraceFile and
  // LinkNotFollowed and gives TraceFile. The placeholder test merely saves work, since a fixed
  // text that was not equal above cannot match now.
  for (const MessageHelp& row : kMessages) {
    if (forProgram(row, program) && hasPlaceholder(row.text) &&
        matchesMessageText(row.text, shownUtf8)) {
      return &row;
    }
  }
  return nullptr;
}

// KVR7_HINTS overrides the locale, but just with the exact values "0" and "1"; anything else, an
// empty value included, leaves the decision to the locale.
bool hintsWanted(const Environment& env) {
  const std::optional<std::string> forced = env.get("KVR7_HINTS");
  if (forced && *forced == "0") return false;
  if (forced && *forced == "1") return true;
  // The order is the usual POSIX precedence for messages, and the first variable that is set and
  // not empty decides alone. With LC_ALL empty, LC_MESSAGES=en_US.UTF-8 and LANG=ja_JP.UTF-8,
  // LC_ALL is passed over, LC_MESSAGES gives true and LANG is not looked at.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::optional<std::string> locale = env.get(name);
    if (!locale || locale->empty()) continue;
    // rfind with position 0 tests the beginning of the value only: "ja_JP.UTF-8" gives 0 and so no
    // hints, while "en_US.UTF-8" gives npos and so hints.
    return locale->rfind("ja", 0) != 0;
  }
  // No locale is named at all, which counts as not Japanese.
  return true;
}

// The name comes from the caller and not from the row, because a row for "both" does not say which
// program is running. NoDevice gives "kvr7: no device is selected; choose the device with F1". The
// causes are left out, and no line end is added.
std::string hintLine(std::string_view program, const MessageHelp& help) {
  std::string line(program);
  line += ": ";
  line += help.meaning;
  // Without this test the Done row would give "kvr7: done; -" instead of "kvr7: done".
  if (!help.action.empty() && help.action != "-") {
    line += "; ";
    line += help.action;
  }
  return line;
}

}  // namespace kvr7
