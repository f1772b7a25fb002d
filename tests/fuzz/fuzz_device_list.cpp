// Reading a fuzzed KVR7.DEV for every maker of the maker table and every capacity and width of
// the size table, as the device selection screen does.
//
// Input: the file's bytes.  Every list must be terminated within its slots, hold only named
// devices whose name and type fit their fields, and name only devices whose name the file holds;
// a file without a section header gives empty lists.  Reading the same file again from its start
// gives the same list.  kvr7c --devices lists, for each size and maker, the same devices as the
// screen (the screen's list being the first 13, cut to their fields).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/device_listing.h"
#include "features/device_list.h"
#include "features/screen_helpers.h"
#include "tests/fuzz/fuzz_world.h"

namespace {

using namespace kvr7;

bool hasSectionHeader(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == ':' && (at == 0 || text[at - 1] == '\n')) return true;
  }
  return false;
}

bool sameList(const DeviceList& a, const DeviceList& b) {
  for (std::size_t i = 0; i < kDeviceSlots; ++i) {
    if (a.slots[i].name != b.slots[i].name || a.slots[i].type != b.slots[i].type ||
        a.slots[i].code != b.slots[i].code) {
      return false;
    }
  }
  return true;
}

void checkList(const DeviceList& list, std::string_view text, bool anySection) {
  const std::size_t count = deviceCount(list);
  FUZZ_REQUIRE(count <= kDeviceRows);
  FUZZ_REQUIRE(list.slots[kDeviceSlots - 1].name.empty());
  if (!anySection) FUZZ_REQUIRE(count == 0);
  for (std::size_t i = 0; i < count; ++i) {
    const DeviceSlot& slot = list.slots[i];
    FUZZ_REQUIRE(!slot.name.empty());
    FUZZ_REQUIRE(slot.name.size() <= kDeviceNameLength);
    FUZZ_REQUIRE(slot.type.size() <= kDeviceTypeLength);
    // Fields are cut on whole characters and never carry a delimiter or line end.
    FUZZ_REQUIRE(cutSjis(slot.name, kDeviceNameLength) == slot.name);
    FUZZ_REQUIRE(cutSjis(slot.type, kDeviceTypeLength) == slot.type);
    FUZZ_REQUIRE(slot.name.find_first_of(",\r\n") == std::string::npos);
    FUZZ_REQUIRE(slot.type.find_first_of(",\r\n") == std::string::npos);
    FUZZ_REQUIRE(text.find(slot.name) != std::string_view::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::writeHostFile("KVR7.DEV", text);
  fuzz::World world(Program::Kvr7);
  int error = 0;
  auto file = world.dos->open("C:\\KVR7.DEV", FileMode::ReadText, &error);
  FUZZ_REQUIRE(file != nullptr);
  const bool anySection = hasSectionHeader(text);

  const std::vector<CataloguePart> parts = catalogueParts(*file);
  for (const CataloguePart& part : parts) {
    FUZZ_REQUIRE(part.makerRow < kMakerRows && part.sizeRow < kSizeRows && !part.name.empty());
    FUZZ_REQUIRE(text.find(part.name) != std::string_view::npos);
  }
  for (std::size_t sizeIndex = 0; sizeIndex < kSizeRows; ++sizeIndex) {
    FeatureState state;
    SelectedDevice device;
    setSizeFilter(state, device, sizeIndex);
    for (std::size_t maker = 0; maker < kMakerRows; ++maker) {
      FUZZ_REQUIRE(file->seek(0, SEEK_SET));
      DeviceList list;
      readDeviceList(*file, state.sizeFilter, makerRow(maker).code, list);
      checkList(list, text, anySection);
      std::size_t row = 0;
      for (const CataloguePart& part : parts) {
        if (part.sizeRow != sizeIndex || part.makerRow != maker || row >= kDeviceRows) continue;
        FUZZ_REQUIRE(list.slots[row].name == cutSjis(part.name, kDeviceNameLength));
        FUZZ_REQUIRE(list.slots[row].code == part.code);
        ++row;
      }
      FUZZ_REQUIRE(deviceCount(list) == row);
      if (maker == 0) {
        FUZZ_REQUIRE(file->seek(0, SEEK_SET));
        DeviceList again;
        readDeviceList(*file, state.sizeFilter, makerRow(maker).code, again);
        FUZZ_REQUIRE(sameList(list, again));
      }
    }
  }
  FUZZ_REQUIRE(file->close());
  FUZZ_REQUIRE(world.dos->openFileCount() == 0);
  return 0;
}
