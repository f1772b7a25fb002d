/*
 * Carries the programmer's answers between the link calls, which work on small field records, and
 * the one state record that lasts the whole run. A status query or greeting starts from a copy of
 * the state's fields and copies them back afterwards. A device operation's answer is stored
 * selectively, by its result, so that sums and error data can later be printed from the state.
 */
#include "cli/controller_state.h"

#include "link/link_startup.h"

namespace kvr7 {

DeviceStatusFields statusFieldsOf(const ControllerState& state) {
  DeviceStatusFields fields;
  fields.deviceSelected = state.deviceSelected != 0;
  fields.deviceCode = state.deviceCode;
  fields.deviceClass = state.deviceClass;
  fields.wordDevice = state.wordDevice;
  fields.lastAddress = state.lastAddress;
  fields.bufferStart = state.bufferStart;
  fields.bufferType = state.bufferType;
  return fields;
}

void takeStatusFields(ControllerState& state, const DeviceStatusFields& fields) {
  state.deviceSelected = fields.deviceSelected ? 1 : 0;
  state.deviceCode = fields.deviceCode;
  state.deviceClass = fields.deviceClass;
  state.wordDevice = fields.wordDevice;
  state.lastAddress = fields.lastAddress;
  state.bufferStart = fields.bufferStart;
  state.bufferType = fields.bufferType;
}

ResultCode refreshDeviceStatus(Link& link, ControllerState& state) {
  DeviceStatusFields fields = statusFieldsOf(state);
  // The copy goes back even when this fails, so whatever had been filled in by then is kept.
  const ResultCode result = readDeviceStatus(link, fields);
  takeStatusFields(state, fields);
  return result;
}

ResultCode greetIntoState(Link& link, ControllerState& state, OutputStream& console) {
  DeviceStatusFields fields = statusFieldsOf(state);
  const ResultCode result = greetProgrammer(link, state.romVersion, fields, console);
  takeStatusFields(state, fields);
  return result;
}

void storeOperationFields(ControllerState& state, ResultCode result,
                          const OperationFields& fields) {
  switch (result) {
    case result::kOk:
      state.sum = fields.sum;
      break;
    case result::kBlankError:
      state.errorAddress = fields.errorAddress;
      state.deviceDatum = fields.deviceDatum;
      break;
    case result::kWriteError:
    case result::kVerifyError:
      state.errorAddress = fields.errorAddress;
      state.bufferDatum = fields.bufferDatum;
      state.deviceDatum = fields.deviceDatum;
      break;
    // Other results, a communication error for instance, leave the sum and error data of an
    // earlier operation in place.
    default:
      break;
  }
}

}  // namespace kvr7
