/*
 * Carries the device and buffer settings between kvr7's own records and the programmer.
 * deviceStatusPlaces and takeDeviceStatus convert to and from the fields of a status query, while
 * resynchronise checks that the programmer is online and then has sendDeviceSetup send the
 * settings again. The first command that fails ends the sequence, and its result goes back to the
 * caller.
 */
#include "screen/device_setup.h"

#include "link/serial_port.h"

namespace kvr7 {

DeviceStatusFields deviceStatusPlaces(const SelectedDevice& device, const BufferSettings& buffer) {
  DeviceStatusFields places;
  places.deviceSelected = device.selected != 0;
  places.deviceCode = device.deviceCode;
  places.makerName = device.makerName;
  places.deviceName = device.deviceName;
  places.classLetters = device.deviceType;
  places.wordDevice = device.wordDevice;
  places.lastAddress = device.lastAddress;
  places.bufferStart = buffer.bufferStart;
  places.bufferType = buffer.bufferType;
  return places;
}

void takeDeviceStatus(const DeviceStatusFields& status, SelectedDevice& device,
                      BufferSettings& buffer) {
  device.selected = status.deviceSelected ? 1 : 0;
  device.deviceCode = status.deviceCode;
  device.makerName = status.makerName.substr(0, kMakerNameLength);
  device.deviceName = status.deviceName.substr(0, kDeviceNameLength);
  device.deviceType = status.classLetters.substr(0, kDeviceTypeLength);
  device.wordDevice = static_cast<std::uint8_t>(status.wordDevice & 0xFF);
  // Without a device the old lastAddress and endAddress stay as they were.
  if (device.selected != 0) {
    device.lastAddress = status.lastAddress;
    device.endAddress = status.lastAddress;
  }
  buffer.bufferStart = status.bufferStart;
  buffer.bufferType = static_cast<std::uint8_t>(status.bufferType & 0xFF);
}

ResultCode sendDeviceSetup(Link& link, SelectedDevice& device, const BufferSettings& buffer) {
  if (device.selected == 0) return result::kOk;
  // A local takes the answer, so device.lastAddress changes only when the selection succeeds; it
  // then keeps the new value even if a later command fails.
  std::uint32_t lastAddress = device.lastAddress;
  ResultCode r =
      selectDeviceType(link, device.deviceCode, device.makerName, device.deviceName, &lastAddress);
  if (r != result::kOk) return r;
  device.lastAddress = lastAddress;
  r = setBufferStart(link, buffer.bufferStart);
  if (r != result::kOk) return r;
  return setBufferType(link, buffer.bufferType);
}

ResultCode resynchronise(Link& link, SelectedDevice& device, const BufferSettings& buffer,
                         bool quiet) {
  // A line whose device went away is opened again before each action; until it opens, the
  // action fails at once.
  reopenFailedLine(link);
  // The wait comes first, so that bytes still arriving in those 200 ms are there for flushInput.
  if (!quiet) {
    link.pc.clock().waitMs(200);
    flushInput(link);
  }
  const ResultCode r = programmerOnline(link);
  if (r != result::kOk) return r;
  return sendDeviceSetup(link, device, buffer);
}

}  // namespace kvr7
