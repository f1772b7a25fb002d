/*
 * Runs the commands that act on the chip in the programmer, turning a line of text into link
 * calls. They split the text into c.fields, check it against the device in c.state and, for a
 * range operation or an erase in interactive mode, ask before the device is touched. Answers go
 * back into c.state, from which the lines here and the later report are printed. A command that
 * returns result::kReported has printed its own outcome or was declined, and the report then adds
 * no message.
 */
#include "cli/device_commands.h"

#include "cli/arguments.h"
#include "cli/system_commands.h"
#include "link/command_set.h"

namespace kvr7 {

namespace {

struct RangeOperation {
  char letter;
  const char* title;
  const char* mnemonic;
};

constexpr RangeOperation kRangeOperations[] = {
    {'W', "*Write device\n", "WT"},
    {'R', "*Read device\n", "RD"},
    {'P', "*Program device\n", "PG"},
    {'V', "*Compare device\n", "CP"},
};

// Indexed by the numeric value of DeviceMode, so the order here must follow that enum.
constexpr const char* kModeWords[] = {"ALL", "ODD", "EVEN"};

const RangeOperation* rangeOperationOf(char letter) {
  for (const RangeOperation& op : kRangeOperations) {
    if (op.letter == letter) return &op;
  }
  return nullptr;
}

const char* classWord(std::uint16_t deviceClass) {
  if (deviceClass == kEpromClass) return " EPROM";
  if (deviceClass == kEepromClass) return " EEPROM";
  return " FLASH MEMORY";
}

// Start and end of a range: the fields or the defaults 0 and lastAddress; false when a field is
// not 1 to 5 hexadecimal digits.
bool takeRange(const Controller& c, std::uint32_t& start, std::uint32_t& end) {
  // The defaults go in first because an empty field leaves its variable as it is. Neither the
  // order of the two addresses nor the limit lastAddress is checked here.
  start = 0;
  end = c.state.lastAddress;
  return hexField(c.fields.slot[0], kAddressDigits, start) != FieldState::Invalid &&
         hexField(c.fields.slot[1], kAddressDigits, end) != FieldState::Invalid;
}

void printRange(Controller& c, std::uint32_t start, std::uint32_t end) {
  c.console.out.write(format("  start address = %05lXH\n", static_cast<unsigned long>(start)));
  c.console.out.write(format("  end address   = %05lXH\n", static_cast<unsigned long>(end)));
}

}  // namespace

ResultCode deviceSelectCommand(Controller& c, std::string_view text) {
  c.console.out.write("*Device select\n");
  if (splitArguments(text, c.fields) > 1) return result::kParameterCount;
  const std::string& field = c.fields.slot[0];
  if (!field.empty()) {
    std::uint32_t code = 0;
    if (hexField(field, kCodeDigits, code) != FieldState::Valid) return result::kParameterError;
    std::uint32_t lastAddress = 0;
    const ResultCode selected =
        selectDeviceType(c.link, static_cast<std::uint8_t>(code), "", "", &lastAddress);
    if (selected != result::kOk) return selected;
    // Reached only after the selection succeeded, so a refused code leaves the former device in
    // the state.
    c.state.lastAddress = lastAddress;
    c.state.deviceSelected = 1;
    c.state.deviceCode = static_cast<std::uint8_t>(code);
  }
  // Without a field the command only shows the current device, so there must be one.
  if (c.state.deviceSelected == 0) return result::kNoDevice;
  refreshDeviceStatus(c.link, c.state);
  std::string line = "OK: ";
  line += format("code = %X  ", static_cast<unsigned>(c.state.deviceCode));
  // lastAddress counts from 0, hence the + 1: 0x7FFF / 1024 gives 31, shown as 32K.
  line += format("%dK", static_cast<int>(c.state.lastAddress / 1024 + 1));
  line += c.state.wordDevice == 0 ? "BYTE" : "WORD";
  line += classWord(c.state.deviceClass);
  line += "\n";
  c.console.out.write(line);
  return result::kReported;
}

ResultCode blankCheckCommand(Controller& c, std::string_view text) {
  c.console.out.write("*Blank check\n");
  if (c.state.deviceSelected == 0) return result::kNoDevice;
  if (splitArguments(text, c.fields) > 2) return result::kParameterCount;
  std::uint32_t start = 0, end = 0;
  if (!takeRange(c, start, end)) return result::kAddressError;
  showWait(c);
  OperationFields answer;
  const ResultCode checked = blankCheck(c.link, start, end, c.state.wordDevice != 0, answer);
  // Stored before returning, since the report of a blank error takes its address and datum from
  // the state.
  storeOperationFields(c.state, checked, answer);
  return checked;
}

ResultCode deviceOperationCommand(Controller& c, char letter, std::string_view text) {
  const RangeOperation* op = rangeOperationOf(letter);
  if (op == nullptr) return result::kCommandError;
  // This check precedes the title, unlike in the other commands here, so without a device only the
  // error appears.
  if (c.state.deviceSelected == 0) return result::kNoDevice;
  c.console.out.write(op->title);
  if (splitArguments(text, c.fields) > 3) return result::kParameterCount;
  std::uint32_t start = 0, end = 0;
  if (!takeRange(c, start, end)) return result::kAddressError;
  DeviceMode mode = DeviceMode::All;
  // 0 and 'A' both keep the preset All; a letter other than A, O and E ends the command before
  // anything is sent.
  switch (firstLetter(c.fields.slot[2])) {
    case 0:
    case 'A':
      break;
    case 'O':
      mode = DeviceMode::Odd;
      break;
    case 'E':
      mode = DeviceMode::Even;
      break;
    default:
      return result::kParameterError;
  }
  // The last address itself is allowed: with lastAddress 0x7FFF an end of 7FFF passes and 8000 is
  // an address error.
  if (start > end || end > c.state.lastAddress) return result::kAddressError;
  printRange(c, start, end);
  c.console.out.write(format("  mode          = %s\n", kModeWords[static_cast<std::size_t>(mode)]));
  if (interactive(c) && !confirmParameters(c)) return result::kReported;
  showWait(c);
  OperationFields answer;
  const ResultCode done =
      runDeviceOperation(c.link, op->mnemonic, start, end, mode, c.state.wordDevice != 0, answer);
  // Has to come before the test below: a write or verify error is reported from the state, and the
  // sum is printed from it too.
  storeOperationFields(c.state, done, answer);
  if (done != result::kOk) return done;
  c.console.out.write(format("OK: SUM = %04XH\n", static_cast<unsigned>(c.state.sum)));
  return result::kReported;
}

ResultCode eraseCommand(Controller& c, std::string_view text) {
  c.console.out.write("*Erase device\n");
  if (c.state.deviceSelected == 0) return result::kNoDevice;
  if (c.state.deviceClass == kEpromClass) return result::kCannotErase;
  const int count = splitArguments(text, c.fields);
  if (count > 2) return result::kParameterCount;
  // Only an EEPROM takes a range; otherwise both stay 0 in the call to eraseDevice.
  std::uint32_t start = 0, end = 0;
  if (c.state.deviceClass == kEepromClass) {
    if (!takeRange(c, start, end) || start > end) return result::kAddressError;
    printRange(c, start, end);
    if (interactive(c) && !confirmParameters(c)) return result::kReported;
  } else {
    // A flash memory is erased whole: any field at all (even an empty one, as in "E," or "E "
    // before a comment) is refused rather than ignored.
    if (c.state.deviceClass == kFlashClass && count > 0) return result::kParameterCount;
    if (interactive(c)) {
      c.console.out.write("  OK? (Y/N)-->");
      if (!readYesNo(c)) return result::kReported;
    }
  }
  showWait(c);
  return eraseDevice(c.link, c.state.deviceClass, start, end);
}

}  // namespace kvr7
