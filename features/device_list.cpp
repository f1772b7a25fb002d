/*
 * Builds the device list for one maker and size and copies the user's choice into the
 * SelectedDevice. setSizeFilter has to run first, since loadDeviceList and setDefaultRange work
 * from state.sizeFilter. The list has no stored length: it ends at the first empty name.
 */
#include "features/device_list.h"

#include "features/screen_helpers.h"
#include "link/command_set.h"
#include "messages/message_table.h"
#include "platform/base/text.h"
#include "screen/help_viewer.h"
#include "screen/message_boxes.h"

namespace kvr7 {

namespace {

// A list that fills every slot has no place for a terminator, so nothing is written then.
void terminateList(DeviceList& list, std::size_t next) {
  if (next < kDeviceSlots) list.slots[next] = DeviceSlot{};
}

}  // namespace

void setSizeFilter(FeatureState& state, SelectedDevice& device, std::size_t row) {
  const SizeRow& s = sizeRow(row);
  state.sizeFilter.capacityK = s.sizeK;
  state.sizeFilter.widthLetter = s.widthLetter;
  // Width letter B means a byte device, 0; any other letter gives 1.
  device.wordDevice = s.widthLetter == 'B' ? 0 : 1;
}

void readDeviceList(DosFile& file, const SizeFilter& filter, const char* makerCode,
                    DeviceList& list) {
  std::size_t next = 0;
  readCatalogueSections(file, filter.capacityK, filter.widthLetter,
                        [&](const CatalogueLine& device) {
                          // The last slot stays the terminator: further devices of the maker are
                          // left out.
                          if (!sameMaker(device.maker, makerCode) || next >= kDeviceRows) return;
                          DeviceSlot& slot = list.slots[next];
                          slot.name = cutSjis(device.name, kDeviceNameLength);
                          slot.type = cutSjis(device.type, kDeviceTypeLength);
                          slot.code = device.code;
                          // A device line without a name would end the list early; it is taken as
                          // no device.
                          if (slot.name.empty()) {
                            // Clears the type and code just stored as well; next stays put, so the
                            // following device reuses the slot.
                            slot = DeviceSlot{};
                            return;
                          }
                          ++next;
                        });
  terminateList(list, next);
}

void loadDeviceList(Frame& frame, FeatureState& state, std::size_t makerIndex) {
  // Emptied first, so that a missing file does not leave the devices of an earlier maker.
  state.deviceList = DeviceList{};
  std::unique_ptr<DosFile> file;
  if (!state.deviceFilePath.empty())
    file = frame.dos.open(state.deviceFilePath, FileMode::ReadText);
  if (!file) {
    // Not looked for yet on this screen, or gone from where it was: the search rule.
    const auto path = frame.dos.searchFile("KVR7.DEV");
    // When nothing is found the path becomes empty, and the next call goes straight to the search.
    state.deviceFilePath = path.value_or("");
    if (path) file = frame.dos.open(*path, FileMode::ReadText);
  }
  if (!file) {
    frame.console.con.write("\n" + messageText(MessageId::CatalogueGone));
    frame.console.con.flush();
    return;
  }
  readDeviceList(*file, state.sizeFilter, makerRow(makerIndex).code, state.deviceList);
  file->close();
}

std::size_t deviceCount(const DeviceList& list) {
  std::size_t n = 0;
  while (n < kDeviceRows && !list.slots[n].name.empty()) ++n;
  return n;
}

void setDefaultRange(const FeatureState& state, SelectedDevice& device) {
  device.startAddress = 0;
  for (std::size_t row = 0; row < kSizeRows; ++row) {
    const SizeRow& s = sizeRow(row);
    if (s.sizeK == state.sizeFilter.capacityK && s.widthLetter == state.sizeFilter.widthLetter) {
      device.endAddress = s.lastAddress;
      // endAddress may be changed later in a dialog; lastAddress stays as the limit for
      // takeEndField.
      device.lastAddress = s.lastAddress;
      return;
    }
  }
}

void takeDevice(const DeviceList& list, std::size_t row, SelectedDevice& device) {
  // A row beyond the slots takes the last one, which readDeviceList leaves as the empty
  // terminator.
  const DeviceSlot& slot = list.slots[row < kDeviceSlots ? row : kDeviceSlots - 1];
  device.deviceName = slot.name;
  device.deviceType = slot.type;
  device.deviceCode = slot.code;
}

void takeMakerName(std::size_t makerIndex, SelectedDevice& device) {
  device.makerName = makerRow(makerIndex).display;
}

}  // namespace kvr7
