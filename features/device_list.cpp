#include "features/device_list.h"

#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "features/screen_helpers.h"
#include "link/command_set.h"
#include "link/hex_fields.h"
#include "platform/text.h"
#include "screen/help_viewer.h"
#include "screen/message_boxes.h"

namespace kvr7 {

namespace {

constexpr int kLineLimit = 255;  // lines of at most 254 characters

std::array<MakerRow, kMakerRows> makeMakerRows() {
  return {{{sjis(" ＡＭＤ    "), "A"},
           {sjis(" 富士通    "), "F"},
           {sjis(" 日立      "), "H"},
           {sjis(" インテル  "), "I"},
           {sjis(" 三菱      "), "M"},
           {sjis(" ＮＥＣ    "), "N"},
           {sjis(" 沖電気    "), "O"},
           {sjis(" ＴＩ      "), "TI"},
           {sjis(" 東芝      "), "T"},
           {sjis(" 三星      "), "S"}}};
}

const std::array<SizeRow, kSizeRows> kSizeRowTable = {{{"   4KB", 4, 'B', 0, 0x0FFF},
                                                       {"   8KB", 8, 'B', 0, 0x1FFF},
                                                       {"  16KB", 16, 'B', 0, 0x3FFF},
                                                       {"  32KB", 32, 'B', 0, 0x7FFF},
                                                       {"  64KB", 64, 'B', 0, 0xFFFF},
                                                       {" 128KB", 128, 'B', 0, 0x1FFFF},
                                                       {" 256KB", 256, 'B', 0, 0x3FFFF},
                                                       {" 512KB", 512, 'B', 0, 0x7FFFF},
                                                       {"  64KW", 64, 'W', 1, 0xFFFF},
                                                       {" 128KW", 128, 'W', 1, 0x1FFFF},
                                                       {" 256KW", 256, 'W', 1, 0x3FFFF}}};

// strtok-style fields: runs of delimiters count as one, leading ones are skipped.
std::vector<std::string> splitFields(const char* line, const char* delims) {
  std::vector<std::string> fields;
  const char* p = line;
  while (*p != '\0') {
    p += std::strspn(p, delims);
    if (*p == '\0') break;
    const std::size_t length = std::strcspn(p, delims);
    fields.emplace_back(p, length);
    p += length;
  }
  return fields;
}

bool sameMaker(const std::string& field, const char* code) {
  for (std::size_t i = 0; i < 2; ++i) {
    const char a = i < field.size() ? field[i] : '\0';
    const char b = code[i];
    if (std::toupper(static_cast<unsigned char>(a)) != std::toupper(static_cast<unsigned char>(b)))
      return false;
    if (b == '\0') return true;
  }
  return true;
}

bool headerMatches(const char* line, const SizeFilter& filter) {
  if (std::strchr(line + 1, filter.widthLetter) == nullptr) return false;
  return decimalField(line + 1) == static_cast<std::int16_t>(filter.capacityK);
}

void terminateList(DeviceList& list, std::size_t next) {
  if (next < kDeviceSlots) list.slots[next] = DeviceSlot{};
}

}  // namespace

const MakerRow& makerRow(std::size_t row) {
  static const std::array<MakerRow, kMakerRows> rows = makeMakerRows();
  return rows[row < kMakerRows ? row : 0];
}

const SizeRow& sizeRow(std::size_t row) {
  return kSizeRowTable[row < kSizeRows ? row : 0];
}

std::size_t sizeRowOf(std::uint16_t sizeK, std::uint8_t wordDevice) {
  for (std::size_t row = 0; row < kSizeRows; ++row) {
    const SizeRow& s = kSizeRowTable[row];
    if (s.sizeK == sizeK && s.wordDevice == (wordDevice != 0 ? 1 : 0)) return row;
  }
  return 0;
}

void setSizeFilter(FeatureState& state, SelectedDevice& device, std::size_t row) {
  const SizeRow& s = sizeRow(row);
  state.sizeFilter.capacityK = s.sizeK;
  state.sizeFilter.widthLetter = s.widthLetter;
  device.wordDevice = s.widthLetter == 'B' ? 0 : 1;
}

void readDeviceList(DosFile& file, const SizeFilter& filter, const char* makerCode,
                    DeviceList& list) {
  char line[kLineLimit];
  bool inSection = false;
  std::size_t next = 0;
  while (file.getLine(line, kLineLimit)) {
    if (line[0] == '\0') break;
    if (!inSection) {
      inSection = line[0] == ':' && headerMatches(line, filter);
      continue;
    }
    if (line[0] == ':') {
      terminateList(list, next);
      return;
    }
    if (line[0] == '#') {
      terminateList(list, next);
      inSection = false;
      continue;
    }
    const std::vector<std::string> fields = splitFields(line, ",\r\n");
    if (fields.empty() || !sameMaker(fields[0], makerCode)) continue;
    // The last slot stays the terminator: further devices of the maker are left out.
    if (next >= kDeviceRows) continue;
    DeviceSlot& slot = list.slots[next];
    slot.name = cutSjis(fields.size() > 1 ? fields[1] : "", kDeviceNameLength);
    slot.type = cutSjis(fields.size() > 2 ? fields[2] : "", kDeviceTypeLength);
    slot.code = hexByte(fields.size() > 3 ? fields[3].c_str() : "", 2);
    // A device line without a name would end the list early; it is taken as no device.
    if (slot.name.empty()) {
      slot = DeviceSlot{};
      continue;
    }
    ++next;
  }
  terminateList(list, next);
}

void loadDeviceList(Frame& frame, FeatureState& state, std::size_t makerIndex) {
  state.deviceList = DeviceList{};
  std::unique_ptr<DosFile> file;
  if (!state.deviceFilePath.empty())
    file = frame.dos.open(state.deviceFilePath, FileMode::ReadText);
  if (!file) {
    // Not looked for yet on this screen, or gone from where it was: the search rule.
    const auto path = frame.dos.searchFile("KVR7.DEV");
    state.deviceFilePath = path.value_or("");
    if (path) file = frame.dos.open(*path, FileMode::ReadText);
  }
  if (!file) {
    frame.console.con.write(sjis("\nKVR7.DEVが、見つかりません"));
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
  for (const SizeRow& s : kSizeRowTable) {
    if (s.sizeK == state.sizeFilter.capacityK && s.widthLetter == state.sizeFilter.widthLetter) {
      device.endAddress = s.lastAddress;
      device.lastAddress = s.lastAddress;
      return;
    }
  }
}

void takeDevice(const DeviceList& list, std::size_t row, SelectedDevice& device) {
  const DeviceSlot& slot = list.slots[row < kDeviceSlots ? row : kDeviceSlots - 1];
  device.deviceName = slot.name;
  device.deviceType = slot.type;
  device.deviceCode = slot.code;
}

void takeMakerName(std::size_t makerIndex, SelectedDevice& device) {
  device.makerName = makerRow(makerIndex).display;
}

}  // namespace kvr7
