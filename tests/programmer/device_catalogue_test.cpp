/*
 * Checks the built-in device catalogue against itself, and then the device file against the
 * catalogue. The first test establishes that a number stands for one part and that every maker
 * covers every size. The second one relies on this when it looks up each file line by number and
 * compares the remaining fields. Both share the same lists of permitted makers and sizes, so a new
 * maker or size has to be added there first.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "programmer/device_catalogue.h"

namespace kvr7::test {
namespace {

using sim::CatalogueDevice;

const std::set<std::string> kMakerCodes = {"A", "F", "H", "I", "M", "N", "O", "TI", "T", "S"};
// The size in K with a flag for word-wide parts. 64, 128 and 256 occur in both widths, so the
// number alone would be ambiguous.
const std::set<std::pair<int, bool>> kSizes = {
    {4, false},   {8, false},   {16, false}, {32, false}, {64, false}, {128, false},
    {256, false}, {512, false}, {64, true},  {128, true}, {256, true}};

TEST(DeviceCatalogue, EveryNumberIsOnePartAndEveryMakerHasEverySize) {
  std::map<int, const CatalogueDevice*> byNumber;
  std::set<std::tuple<std::string, int, bool>> makerSizes;
  for (const auto& d : sim::deviceCatalogue()) {
    EXPECT_TRUE(kMakerCodes.count(std::string(d.maker))) << d.name;
    EXPECT_TRUE(kSizes.count({d.sizeK, d.wordWide})) << d.name;
    EXPECT_LE(d.name.size(), 11u);
    // emplace leaves an existing entry alone, so for a repeated number it points to the first
    // device that had it, and the later one is compared with that.
    auto [it, fresh] = byNumber.emplace(d.number, &d);
    if (!fresh) {  // shared numbers stand for the same part
      EXPECT_EQ(it->second->name, d.name);
      EXPECT_EQ(it->second->sizeK, d.sizeK);
      EXPECT_EQ(it->second->wordWide, d.wordWide);
      EXPECT_EQ(it->second->deviceClass, d.deviceClass);
    }
    makerSizes.emplace(std::string(d.maker), d.sizeK, d.wordWide);
    EXPECT_EQ(sim::findDeviceByNumber(d.number)->name, d.name);
  }
  // The set drops duplicates and its members were checked against both lists, so 10 makers times
  // 11 sizes gives 110 only if no combination is missing.
  EXPECT_EQ(makerSizes.size(), kMakerCodes.size() * kSizes.size());
  // Lower case is used on purpose: the lookup by name must ignore case.
  EXPECT_EQ(sim::findDeviceByName("27c256")->number, 0x0D);
  EXPECT_EQ(sim::findDeviceByNumber(0xFE), nullptr);
}

// data/KVR7.DEV, read on its own: sections ":<K>B" / ":<K>W" ended by "#" lines, device lines
// "maker,name,type,number", each matching the catalogue.
TEST(DeviceCatalogue, DeviceFileMatchesTheCatalogue) {
  std::ifstream file(std::string(KVR7_SOURCE_DIR) + "/data/KVR7.DEV", std::ios::binary);
  ASSERT_TRUE(file) << "data/KVR7.DEV";
  // -1 means outside a section. A "#" line sets it again, so a device line after it without a new
  // header stops the test.
  int sizeK = -1;
  bool word = false;
  std::map<std::tuple<int, bool, std::string>, int> perMaker;
  std::size_t devices = 0;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ASSERT_LE(line.size(), 254u);
    if (line.empty()) continue;
    if (line[0] == '#') {
      sizeK = -1;
      continue;
    }
    if (line[0] == ':') {
      const auto letter = line.find_first_of("BW");
      ASSERT_NE(letter, std::string::npos) << line;
      // atoi stops at the first character that is not a digit, so ":64W" gives 64 and the letter
      // found above gives the width.
      sizeK = std::atoi(line.c_str() + 1);
      word = line[letter] == 'W';
      ASSERT_TRUE(kSizes.count({sizeK, word})) << line;
      continue;
    }
    ASSERT_NE(sizeK, -1) << "device line outside a section: " << line;
    std::istringstream fields(line);
    std::string maker, name, type, number;
    std::getline(fields, maker, ',');
    std::getline(fields, name, ',');
    std::getline(fields, type, ',');
    // No delimiter here: the field takes the rest of the line, so a surplus field or trailing
    // blank fails the length check below.
    std::getline(fields, number);
    ASSERT_EQ(number.size(), 2u) << line;
    EXPECT_LE(name.size(), 11u) << line;
    // The number is hexadecimal: "0D" becomes 13. stoi throws if the text does not start with a
    // hex digit.
    const auto code = static_cast<std::uint8_t>(std::stoi(number, nullptr, 16));
    const auto* d = sim::findDeviceByNumber(code);
    ASSERT_NE(d, nullptr) << line;
    EXPECT_EQ(d->name, name) << line;
    EXPECT_EQ(d->sizeK, sizeK) << line;
    EXPECT_EQ(d->wordWide, word) << line;
    EXPECT_EQ(sim::classLetters(d->deviceClass), type) << line;
    EXPECT_TRUE(kMakerCodes.count(maker)) << line;
    // A missing key starts at 0, so this counts the lines of one maker within one size and width,
    // at most 13.
    const int count = ++perMaker[std::make_tuple(sizeK, word, maker)];
    EXPECT_LE(count, 13) << line;
    ++devices;
  }
  // The checks above go from the file to the catalogue only; the total reveals a catalogue that
  // has more entries than the file.
  EXPECT_EQ(devices, sim::deviceCatalogue().size());
}

}  // namespace
}  // namespace kvr7::test
