// The devices the programmer knows, by the two-hex-digit number the PC selects them with.
//
// One row per maker and part: the same part made by several makers shares one number, so the
// firmware looks a number up and finds the part's size, width and class.  data/KVR7.DEV lists
// exactly these rows, section by section.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kvr7::sim {

enum class DeviceClass : std::uint8_t { Eprom = 0x00, Eeprom = 0x10, Flash = 0x20 };

struct CatalogueDevice {
  std::string_view maker;  // maker code: A F H I M N O TI T S
  std::string_view name;   // part number, at most 11 characters
  DeviceClass deviceClass;
  std::uint8_t number;  // device number sent with TS
  std::uint16_t sizeK;  // capacity in K bytes (byte-wide) or K words (word-wide)
  bool wordWide;
};

// Every row, grouped by capacity and width (the order of data/KVR7.DEV), then by maker.
std::span<const CatalogueDevice> deviceCatalogue();
// The first row with that device number, or nullptr.
const CatalogueDevice* findDeviceByNumber(std::uint8_t number);
// The first row with that part number (case-insensitive), or nullptr.
const CatalogueDevice* findDeviceByName(std::string_view name);

// "EP", "EE" or "FE".
std::string_view classLetters(DeviceClass deviceClass);
// Last device address: sizeK * 1024 - 1 (words for word-wide devices).
inline std::uint32_t lastAddressOf(const CatalogueDevice& d) {
  return std::uint32_t{d.sizeK} * 1024u - 1u;
}

}  // namespace kvr7::sim
