// Reading a fuzzed KVR7.SET into the frame's records, then writing what was read and reading it
// back.
//
// Input: a flags byte (bit 0: the records start filled instead of empty), then the file's bytes.
// A file without its start line changes nothing.  Every text read fits its field on whole
// characters.  Records the file format can hold come back the same from the written file, and
// so again after a second write and read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "features/screen_helpers.h"
#include "features/settings_file.h"
#include "tests/fuzz/fuzz_world.h"

namespace {

using namespace kvr7;

struct Records {
  SelectedDevice device;
  BufferSettings buffer;
  DialogDirectories directories;
  SettingsRecords refs() { return {device, buffer, directories}; }
};

Records startingRecords(bool filled) {
  Records r;
  if (!filled) return r;
  r.device.selected = 1;
  r.device.makerIndex = 3;
  r.device.makerName = "MAKER";
  r.device.deviceIndex = 2;
  r.device.deviceName = "27C256";
  r.device.deviceType = "EP";
  r.device.deviceCode = 0x1F;
  r.device.sizeK = 32;
  r.device.lastAddress = 0x7FFF;
  r.device.endAddress = 0x7FFF;
  r.device.startAddress = 0x100;
  r.device.mode = 2;
  r.buffer.bufferStart = 0x4000;
  r.buffer.bufferType = 1;
  r.directories = {"C:", "\\IN", "D:", "\\OUT"};
  return r;
}

bool same(const Records& a, const Records& b) {
  const SelectedDevice &x = a.device, &y = b.device;
  return x.selected == y.selected && x.makerIndex == y.makerIndex && x.makerName == y.makerName &&
         x.deviceIndex == y.deviceIndex && x.deviceName == y.deviceName &&
         x.deviceType == y.deviceType && x.deviceCode == y.deviceCode && x.sizeK == y.sizeK &&
         x.wordDevice == y.wordDevice && x.lastAddress == y.lastAddress &&
         x.startAddress == y.startAddress && x.endAddress == y.endAddress && x.mode == y.mode &&
         a.buffer.bufferStart == b.buffer.bufferStart &&
         a.buffer.bufferType == b.buffer.bufferType &&
         a.directories.loadDrive == b.directories.loadDrive &&
         a.directories.loadDirectory == b.directories.loadDirectory &&
         a.directories.saveDrive == b.directories.saveDrive &&
         a.directories.saveDirectory == b.directories.saveDirectory;
}

bool fits(const std::string& text, std::size_t width) {
  return text.size() <= width && cutSjis(text, width) == text;
}

// Whether the seven lines can carry the records unchanged: the fields of a line are split at
// commas with empty fields passed over, the width and buffer type are written in hex but read
// in decimal, a device line starting with "-" means no device, and carriage returns at the end
// of a line (where each directory stands) are taken as part of the line's end.
bool representable(const Records& r) {
  const SelectedDevice& d = r.device;
  if (d.selected != 0) {
    if (d.makerName.empty() || d.deviceName.empty() || d.deviceType.empty()) return false;
    if (d.makerName[0] == '-') return false;
    if (d.wordDevice > 9 || r.buffer.bufferType > 9) return false;
  }
  const DialogDirectories& dirs = r.directories;
  for (const std::string* directory : {&dirs.loadDirectory, &dirs.saveDirectory}) {
    if (!directory->empty() && directory->back() == '\r') return false;
  }
  if (dirs.loadDrive.empty() && !dirs.loadDirectory.empty()) return false;
  if (dirs.saveDrive.empty() && !dirs.saveDirectory.empty()) return false;
  return true;
}

int readFile(fuzz::World& world, Records& records) {
  int error = 0;
  auto file = world.dos->open("C:\\KVR7.SET", FileMode::ReadText, &error);
  FUZZ_REQUIRE(file != nullptr);
  const int read = readSettings(*file, records.refs());
  file->close();
  return read;
}

void writeFile(fuzz::World& world, const Records& records) {
  int error = 0;
  auto file = world.dos->open("C:\\KVR7.SET", FileMode::WriteText, &error);
  FUZZ_REQUIRE(file != nullptr);
  FUZZ_REQUIRE(writeSettings(*file, records.device, records.buffer, records.directories));
  FUZZ_REQUIRE(!file->isOpen());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool filled = (data[0] & 1u) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::writeHostFile("KVR7.SET", text);
  fuzz::World world(Program::Kvr7);

  const Records start = startingRecords(filled);
  Records first = start;
  const int read = readFile(world, first);
  FUZZ_REQUIRE(read == 0 || read == 1);
  if (read == 0) {
    FUZZ_REQUIRE(same(first, start));
    FUZZ_REQUIRE(world.dos->openFileCount() == 0);
    return 0;
  }
  FUZZ_REQUIRE(fits(first.device.makerName, kMakerNameLength));
  FUZZ_REQUIRE(fits(first.device.deviceName, kDeviceNameLength));
  FUZZ_REQUIRE(fits(first.device.deviceType, kDeviceTypeLength));
  FUZZ_REQUIRE(fits(first.directories.loadDrive, 2) && fits(first.directories.saveDrive, 2));
  FUZZ_REQUIRE(fits(first.directories.loadDirectory, 79) &&
               fits(first.directories.saveDirectory, 79));
  FUZZ_REQUIRE(first.device.startAddress <= 0xFFFFF && first.device.endAddress <= 0xFFFFF &&
               first.device.lastAddress <= 0xFFFFF && first.buffer.bufferStart <= 0xFFFFF);

  writeFile(world, first);
  Records second = start;
  FUZZ_REQUIRE(readFile(world, second) == 1);
  if (representable(first)) FUZZ_REQUIRE(same(second, first));

  writeFile(world, second);
  Records third = start;
  FUZZ_REQUIRE(readFile(world, third) == 1);
  if (representable(second)) FUZZ_REQUIRE(same(third, second));
  FUZZ_REQUIRE(world.dos->openFileCount() == 0);
  return 0;
}
