/*
 * Builds the programmer's command lines, sends them over the link and turns the answers into
 * result codes and output values. Short commands go through exchangeCommand; long operations go
 * through longOperation, which sends, waits under an ESC rule and takes the status off the front
 * of the answer. Either way the answer stays in a buffer of the calling function and an
 * AnswerFields cursor steps through it, so fields must be taken in the order they stand.
 * readBufferBytes goes its own way, since its answer is raw bytes. Where kvr7 and kvr7c differ,
 * link.profile decides.
 */
#include "link/command_set.h"

#include <cstring>

#include "link/hex_fields.h"
#include "link/no_answer.h"
#include "platform/terminal/console.h"

namespace kvr7 {

namespace {

// Five hexadecimal digits reach 0xFFFFF, the highest address an answer can report here.
constexpr std::uint8_t kAddressDigits = 5;

// A missing field reads as an empty text (its value is then 0).
const char* field(AnswerFields& fields, const char* delims) {
  const char* text = fields.next(delims);
  return text != nullptr ? text : "";
}

// A missing address reads as 0 and cannot be told from a real address 0, so callers take this
// field only after a status that carries one.
std::uint32_t addressField(AnswerFields& fields, const char* delims) {
  return hexLong(field(fields, delims), kAddressDigits);
}

// Byte-wide devices report data as two digits, word-wide ones as four.
std::uint16_t datumField(AnswerFields& fields, const char* delims, bool wordDevice) {
  const char* text = field(fields, delims);
  return wordDevice ? hexWord(text, 4) : hexByte(text, 2);
}

// A short command answered by its status alone: 0 done, anything else unexpected.
ResultCode statusOnlyCommand(Link& link, const std::string& line) {
  char answer[kAnswerCapacity];
  ProgrammerStatus status = 0;
  AnswerFields fields(answer);
  const ResultCode r =
      exchangeCommand(link, line.c_str(), answer, kAnswerCapacity, &status, &fields);
  // The link result must be judged first: status starts at 0, which is also kDone, so a failed
  // exchange would otherwise pass for success.
  if (r != result::kOk) return r;
  return status == status::kDone ? result::kOk : unexpectedStatus(status);
}

// Sends the line of a long operation and waits for its answer; on 0 the status is set and
// fields stand after it.
ResultCode longOperation(Link& link, const std::string& line, EscRule rule, char* answer,
                         ProgrammerStatus& status, AnswerFields& fields) {
  // Without this return the wait below would be for an answer to a command that never went out.
  if (sendText(link, line.c_str()) == 0) return result::kSendFailed;
  const ResultCode r = awaitAnswer(link, answer, rule);
  if (r != result::kOk) return r;
  // The caller built its cursor before the buffer held an answer, so it is set anew to the start
  // of the line that has just arrived.
  fields = AnswerFields(answer);
  const char* token = fields.next(":\n");
  // Only a token that has the form of a status is converted; any other first token is handled as
  // no answer, so stray text is never read as a status number.
  if (!isStatusToken(token)) return receivedNoAnswer(link);
  status = hexByte(token, 2);
  return result::kOk;
}

// A long buffer operation that answers 00:AAAAA with the address it reached.
ResultCode addressOperation(Link& link, const std::string& line, std::uint32_t* address,
                            ProgrammerStatus ownStatus) {
  char answer[kAnswerCapacity];
  ProgrammerStatus status = 0;
  AnswerFields fields(answer);
  const ResultCode r = longOperation(link, line, EscRule::UserBreak, answer, status, fields);
  if (r != result::kOk) return r;
  if (status == status::kDone) {
    // The field is taken whether or not the caller wants it; address may be nullptr, and it is
    // written only on success.
    const std::uint32_t reached = addressField(fields, ",\n");
    if (address != nullptr) *address = reached;
    return result::kOk;
  }
  // Passing kDone as ownStatus means the operation has no status of its own. A status that matches
  // comes back unchanged, so the caller can tell it from an unexpected one, which has 0x3000
  // added: 0x13 would become 0x3013.
  if (ownStatus != status::kDone && status == ownStatus) return status;
  return unexpectedStatus(status);
}

}  // namespace

ResultCode programmerOnline(Link& link) {
  char answer[kAnswerCapacity];
  const ResultCode r = exchangeCommand(link, "ON\r\n", answer, kAnswerCapacity, nullptr, nullptr);
  if (r != result::kOk) return r;
  // The status is the first two characters of the line as they came.  Splitting the answer
  // has only put NULs where delimiters were, which are not digits either.
  const ProgrammerStatus status = hexByte(answer, 2);
  return status == status::kDone ? result::kOk : unexpectedStatus(status);
}

ResultCode readRomVersion(Link& link, std::string& version) {
  char answer[kAnswerCapacity];
  AnswerFields fields(answer);
  const ResultCode r = exchangeCommand(link, "VR\r\n", answer, kAnswerCapacity, nullptr, &fields);
  if (r != result::kOk) return r;
  // Only LF ends this field, so commas or colons inside the version text are kept. On a failed
  // exchange the caller's string stays as it was.
  version = field(fields, "\n");
  return result::kOk;
}

namespace {

// The nullptr for a class outside these three lets the caller keep the letters it already has.
const char* classLettersFor(std::uint8_t deviceClass) {
  switch (deviceClass) {
    case 0x00:
      return "EP";
    case 0x10:
      return "EE";
    case 0x20:
      return "FE";
    default:
      return nullptr;
  }
}

// US0: SS:CC,MAKER,DEVICE,TT,W.  False when no device is selected and kvr7 stops here.
bool takeSelectedDevice(Link& link, AnswerFields& fields, DeviceStatusFields& out) {
  // Each call moves the cursor on, so these five lines must keep the order of the answer. The
  // copies are taken before anything is decided, and only the last field ends at LF.
  const std::string code = field(fields, ",");
  const std::string maker = field(fields, ",");
  const std::string device = field(fields, ",");
  const std::string deviceClass = field(fields, ",");
  const std::string width = field(fields, "\n");
  // A code of "-" means no device. With statusKeepsNames the names are emptied and the status
  // query ends; otherwise true is returned, so the buffer settings are still asked for while the
  // device code, class and width keep their earlier values.
  if (code == "-") {
    out.deviceSelected = false;
    if (link.profile.statusKeepsNames) {
      out.makerName.clear();
      out.deviceName.clear();
      return false;
    }
    return true;
  }
  out.deviceSelected = true;
  out.deviceCode = hexByte(code.c_str(), 2);
  const std::uint8_t classValue = hexByte(deviceClass.c_str(), 2);
  // The profile decides which members are filled: names and class letters here, the numeric
  // deviceClass in the other branch. A maker of "-" becomes empty, any other gets a blank in
  // front, so "ABC" is stored as " ABC".
  if (link.profile.statusKeepsNames) {
    out.makerName = maker == "-" ? std::string() : " " + maker;
    out.deviceName = device == "-" ? std::string() : device;
    if (const char* letters = classLettersFor(classValue)) out.classLetters = letters;
  } else {
    out.deviceClass = classValue;
  }
  // Only the low byte of the decimal number is kept: "1" gives 1, and 257 would give 1 as well.
  out.wordDevice = static_cast<std::uint16_t>(decimalField(width.c_str()) & 0xFF);
  return true;
}

}  // namespace

// Three queries share one buffer and one cursor, and out is filled as they go. A failure at US1 or
// US2 therefore leaves the members from the earlier answers already changed.
ResultCode readDeviceStatus(Link& link, DeviceStatusFields& out) {
  char answer[kStatusAnswerCapacity];
  AnswerFields fields(answer);
  ResultCode r = exchangeCommand(link, "US0\r\n", answer, kStatusAnswerCapacity, nullptr, &fields);
  if (r != result::kOk) return r;
  // This early end is a success: lastAddress, bufferStart and bufferType are then left untouched.
  if (!takeSelectedDevice(link, fields, out)) return result::kOk;

  r = exchangeCommand(link, "US1\r\n", answer, kStatusAnswerCapacity, nullptr, &fields);
  if (r != result::kOk) return r;
  out.lastAddress = addressField(fields, ",\n");

  r = exchangeCommand(link, "US2\r\n", answer, kStatusAnswerCapacity, nullptr, &fields);
  if (r != result::kOk) return r;
  out.bufferStart = addressField(fields, ",");
  out.bufferType = static_cast<std::uint16_t>(decimalField(field(fields, "\n")) & 0xFF);
  return result::kOk;
}

ResultCode selectDeviceType(Link& link, std::uint8_t code, const std::string& makerName,
                            const std::string& deviceName, std::uint32_t* lastAddress) {
  // The code goes out in hexadecimal without leading zeros, so 0x0A gives "TSA", followed by the
  // two names only when the profile sends them.
  const std::string line =
      link.profile.selectionSendsNames
          ? format("TS%X,%s,%s\r\n", unsigned{code}, makerName.c_str(), deviceName.c_str())
          : format("TS%X\r\n", unsigned{code});
  char answer[kAnswerCapacity];
  ProgrammerStatus status = 0;
  AnswerFields fields(answer);
  const ResultCode r =
      exchangeCommand(link, line.c_str(), answer, kAnswerCapacity, &status, &fields);
  if (r != result::kOk) return r;
  if (status == status::kDone) {
    const std::uint32_t address = addressField(fields, ",\n");
    if (lastAddress != nullptr) *lastAddress = address;
    return result::kOk;
  }
  // This refusal gets a result code of its own, so that a caller can tell an unsupported device
  // code from any other unexpected status.
  if (status == status::kCodeNotSupported) return result::kCodeNotSupported;
  return unexpectedStatus(status);
}

ResultCode setBufferStart(Link& link, std::uint32_t start) {
  return statusOnlyCommand(link, format("BS%X\r\n", unsigned{start}));
}

ResultCode setBufferType(Link& link, std::uint8_t type) {
  return statusOnlyCommand(link, format("TW%X\r\n", unsigned{type}));
}

ResultCode runDeviceOperation(Link& link, const char* mnemonic, std::uint32_t start,
                              std::uint32_t end, DeviceMode mode, bool wordDevice,
                              OperationFields& out) {
  // The mnemonic picks the operation and the numbers follow it directly: start 0, end 0xFF and
  // mode 1 give the mnemonic followed by "0,FF,1".
  const std::string line = format("%s%X,%X,%X\r\n", mnemonic, unsigned{start}, unsigned{end},
                                  static_cast<unsigned>(mode));
  char answer[kAnswerCapacity];
  ProgrammerStatus status = 0;
  AnswerFields fields(answer);
  const ResultCode r = longOperation(link, line, EscRule::AbortResult, answer, status, fields);
  if (r != result::kOk) return r;
  switch (status) {
    case status::kDone:
      out.sum = hexWord(field(fields, "\n"), 4);
      return result::kOk;
    // A blank error reports only what the device holds, so bufferDatum is not written and must not
    // be read after this status.
    case status::kBlankError:
      out.errorAddress = addressField(fields, ",");
      out.deviceDatum = datumField(fields, "\n", wordDevice);
      return status;
    case status::kWriteError:
    case status::kVerifyError:
      // The buffer's datum comes before the device's. On a byte-wide device "00123,FF,7F" after
      // the status gives errorAddress 0x123, bufferDatum 0xFF and deviceDatum 0x7F.
      out.errorAddress = addressField(fields, ",");
      out.bufferDatum = datumField(fields, ",", wordDevice);
      out.deviceDatum = datumField(fields, "\n", wordDevice);
      return status;
    default:
      return unexpectedStatus(status);
  }
}

ResultCode blankCheck(Link& link, std::uint32_t start, std::uint32_t end, bool wordDevice,
                      OperationFields& out) {
  char answer[kAnswerCapacity];
  ProgrammerStatus status = 0;
  AnswerFields fields(answer);
  const ResultCode r = longOperation(link, format("BL%X,%X\r\n", unsigned{start}, unsigned{end}),
                                     EscRule::AbortResult, answer, status, fields);
  if (r != result::kOk) return r;
  // Success carries no sum here, unlike runDeviceOperation, and out is left as it was.
  if (status == status::kDone) return result::kOk;
  if (status == status::kBlankError) {
    out.errorAddress = addressField(fields, ",");
    out.deviceDatum = datumField(fields, "\n", wordDevice);
    return status;
  }
  return unexpectedStatus(status);
}

ResultCode eraseDevice(Link& link, std::uint16_t deviceClass, std::uint32_t start,
                       std::uint32_t end) {
  // Only the EEPROM class is erased by range; for every other class start and end are ignored and
  // the bare command is sent.
  const std::string line = deviceClass == kEepromClass
                               ? format("ER%X,%X\r\n", unsigned{start}, unsigned{end})
                               : std::string("ER\r\n");
  char answer[kAnswerCapacity];
  ProgrammerStatus status = 0;
  AnswerFields fields(answer);
  const ResultCode r = longOperation(link, line, EscRule::AbortResult, answer, status, fields);
  if (r != result::kOk) return r;
  if (status == status::kDone) return result::kOk;
  if (status == status::kEraseError) return status;
  return unexpectedStatus(status);
}

ResultCode clearBuffer(Link& link) {
  char answer[kAnswerCapacity];
  ProgrammerStatus status = 0;
  AnswerFields fields(answer);
  // The status alone answers this command too, but it is waited for as a long operation, so that
  // ESC can end it with the abort's result.
  const ResultCode r = longOperation(link, "CL\r\n", EscRule::AbortResult, answer, status, fields);
  if (r != result::kOk) return r;
  return status == status::kDone ? result::kOk : unexpectedStatus(status);
}

ResultCode editBufferByte(Link& link, std::uint32_t address, std::uint8_t value) {
  char answer[kAnswerCapacity];
  ProgrammerStatus status = 0;
  AnswerFields fields(answer);
  const std::string line = format("BE%X,%X\r\n", unsigned{address}, unsigned{value});
  const ResultCode r =
      exchangeCommand(link, line.c_str(), answer, kAnswerCapacity, &status, &fields);
  if (r != result::kOk) return r;
  // Any refusal is reported as the bare category: the status itself is not passed on.
  return status == status::kDone ? result::kOk : result::kUnexpectedStatus;
}

// A value that is not in the range comes back as kNotFound unchanged, and *address is then not
// written.
ResultCode searchBuffer(Link& link, std::uint32_t start, std::uint32_t end, std::uint8_t value,
                        std::uint32_t* address) {
  return addressOperation(link,
                          format("BR%X,%X,%X\r\n", unsigned{start}, unsigned{end}, unsigned{value}),
                          address, status::kNotFound);
}

ResultCode fillBuffer(Link& link, std::uint32_t start, std::uint32_t end, std::uint8_t value,
                      std::uint32_t* address) {
  return addressOperation(link,
                          format("BF%X,%X,%X\r\n", unsigned{start}, unsigned{end}, unsigned{value}),
                          address, status::kDone);
}

ResultCode reverseBuffer(Link& link, std::uint32_t start, std::uint32_t end,
                         std::uint32_t* address) {
  return addressOperation(link, format("BI%X,%X\r\n", unsigned{start}, unsigned{end}), address,
                          status::kDone);
}

ResultCode moveBuffer(Link& link, std::uint32_t start, std::uint32_t end, std::uint32_t destination,
                      std::uint32_t* address) {
  const std::string line =
      format("BM%X,%X,%X\r\n", unsigned{start}, unsigned{end}, unsigned{destination});
  // Only this path can write *address; on the other one it keeps the caller's value even after
  // success.
  if (link.profile.moveAnswersAddress) {
    return addressOperation(link, line, address, status::kDone);
  }
  // kvr7c: the status alone, an erase error of its own, and ESC gives the abort's result.
  char answer[kAnswerCapacity];
  ProgrammerStatus status = 0;
  AnswerFields fields(answer);
  const ResultCode r = longOperation(link, line, EscRule::AbortResult, answer, status, fields);
  if (r != result::kOk) return r;
  if (status == status::kDone) return result::kOk;
  if (status == status::kEraseError) return status;
  return unexpectedStatus(status);
}

ResultCode readBufferBytes(Link& link, std::uint32_t start, std::uint32_t end, std::uint8_t* out,
                           bool checkSend) {
  // A range that runs backwards has no bytes; its count would wrap round to about 4 G bytes.
  if (end < start) return result::kParameterError;
  // The answer is raw bytes without a status line, so the field helpers are not used. The buffer
  // at out must have room for end - start + 1 bytes.
  const bool sent =
      sendText(link, format("SB%X,%X\r\n", unsigned{start}, unsigned{end}).c_str()) != 0;
  // A failed send is reported only when both the profile and the caller ask for it. Otherwise the
  // read goes on, and it ends as a receive failure if no bytes come.
  if (link.profile.bufferReadChecksSend && checkSend && !sent) return result::kSendFailed;
  const std::uint32_t attempts = link.profile.bufferReadByteAttempts;
  // Both ends belong to the range: 0x100 to 0x1FF gives 256 bytes.
  const std::uint32_t count = end - start + 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    int byte = takeByte(link);
    // A value above 0xFF means no byte was there. The take above counts as the first attempt, so a
    // limit of 500 allows 499 more, each after 1 ms. The count starts again for each byte, which
    // makes it a limit on the gap between bytes and not on the whole read.
    for (std::uint32_t attempt = 1; byte > 0xFF && attempt < attempts; ++attempt) {
      // Leaving here keeps byte above 0xFF, so the check after the loop ends the read as a receive
      // failure. The bytes stored before it stay in out.
      if (waitMustEnd(link, false)) break;  // a dead line or an ending signal
      link.pc.clock().waitMs(1);
      byte = takeByte(link);
    }
    // A byte that does not come ends the read: it is never made up.
    if (byte > 0xFF) return result::kReceiveFailed;
    out[i] = static_cast<std::uint8_t>(byte);
  }
  return result::kOk;
}

ResultCode setEraser(Link& link, bool switchOff) {
  char answer[kAnswerCapacity];
  ProgrammerStatus status = 0;
  AnswerFields fields(answer);
  const ResultCode r = exchangeCommand(link, switchOff ? "EE\r\n" : "ES\r\n", answer,
                                       kAnswerCapacity, &status, &fields);
  if (r != result::kOk) return r;
  // The done status and result::kOk are both 0, so this return covers success as well.
  return status;  // a refusal is passed on as the programmer's own status
}

ResultCode setProgrammerBaud(Link& link) {
  char answer[kAnswerCapacity];
  // No status is asked for, so the result tells how the exchange went and a status in the answer
  // is not judged here.
  return exchangeCommand(link, "BP9600\r\n", answer, kAnswerCapacity, nullptr, nullptr);
}

void programmerOffline(Link& link) {
  // No answer is waited for and the result of the send is dropped, so the caller cannot learn
  // whether the command arrived.
  sendText(link, "OF\r\n");
}

}  // namespace kvr7
