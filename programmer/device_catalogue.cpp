/*
 * Expands a table of parts and a list of makers into one row per maker and part, at compile time,
 * and searches those rows by number or name. The searches return the first match in row order, so
 * for a part shared by all makers the row found is the first maker's. The rows live as long as the
 * program, which lets callers keep the pointers and the span.
 */
#include "programmer/device_catalogue.h"

#include <array>
#include <cctype>

namespace kvr7::sim {
namespace {

// One part before it is multiplied by the makers; the fields mean the same as in CatalogueDevice.
struct Part {
  std::string_view name;
  DeviceClass deviceClass;
  std::uint8_t number;
  std::uint16_t sizeK;
  bool wordWide;
};

constexpr DeviceClass EP = DeviceClass::Eprom, EE = DeviceClass::Eeprom, FE = DeviceClass::Flash;

// Generic part numbers, made by every maker of the table below, in capacity order.
constexpr std::array kParts{
    Part{"2732", EP, 0x01, 4, false},      Part{"2732A", EP, 0x02, 4, false},
    Part{"27C32", EP, 0x03, 4, false},     Part{"2764", EP, 0x04, 8, false},
    Part{"2764A", EP, 0x05, 8, false},     Part{"27C64", EP, 0x06, 8, false},
    Part{"2864", EE, 0x07, 8, false},      Part{"28C64", EE, 0x08, 8, false},
    Part{"27128", EP, 0x09, 16, false},    Part{"27128A", EP, 0x0A, 16, false},
    Part{"27C128", EP, 0x0B, 16, false},   Part{"27256", EP, 0x0C, 32, false},
    Part{"27C256", EP, 0x0D, 32, false},   Part{"28C256", EE, 0x0E, 32, false},
    Part{"28F256", FE, 0x0F, 32, false},   Part{"29C256", FE, 0x10, 32, false},
    Part{"27512", EP, 0x11, 64, false},    Part{"27C512", EP, 0x12, 64, false},
    Part{"28F512", FE, 0x13, 64, false},   Part{"29C512", FE, 0x14, 64, false},
    Part{"27C010", EP, 0x15, 128, false},  Part{"27C1001", EP, 0x16, 128, false},
    Part{"28C010", EE, 0x17, 128, false},  Part{"28F010", FE, 0x18, 128, false},
    Part{"29F010", FE, 0x19, 128, false},  Part{"29C010", FE, 0x1A, 128, false},
    Part{"27C020", EP, 0x1B, 256, false},  Part{"27C2001", EP, 0x1C, 256, false},
    Part{"28F020", FE, 0x1D, 256, false},  Part{"29F002", FE, 0x1E, 256, false},
    Part{"29C020", FE, 0x1F, 256, false},  Part{"27C040", EP, 0x20, 512, false},
    Part{"27C4001", EP, 0x21, 512, false}, Part{"29F040", FE, 0x22, 512, false},
    Part{"29C040", FE, 0x23, 512, false},  Part{"27C1024", EP, 0x30, 64, true},
    Part{"27C210", EP, 0x31, 64, true},    Part{"27C2048", EP, 0x32, 128, true},
    Part{"27C220", EP, 0x33, 128, true},   Part{"27C4096", EP, 0x34, 256, true},
    Part{"27C240", EP, 0x35, 256, true},   Part{"29F400", FE, 0x36, 256, true},
};

// The order here is the order of makers within each group, and its first entry is the maker that
// both searches return.
constexpr std::array<std::string_view, 10> kMakers{"A", "F", "H",  "I", "M",
                                                   "N", "O", "TI", "T", "S"};

// Width counts as well as size: 27C512 and 27C1024 both have sizeK 64, but one counts bytes and
// the other words.
constexpr bool samePartGroup(const Part& a, const Part& b) {
  return a.sizeK == b.sizeK && a.wordWide == b.wordWide;
}

// Rows grouped by capacity and width; within a group every maker lists every part of the group.
constexpr auto buildCatalogue() {
  // Each part is written once per maker, so the rows fill the array exactly: 42 parts by 10 makers
  // make 420.
  std::array<CatalogueDevice, kParts.size() * kMakers.size()> rows{};
  std::size_t out = 0;
  std::size_t groupBegin = 0;
  while (groupBegin < kParts.size()) {
    std::size_t groupEnd = groupBegin;
    // A group is a run of neighbours, so parts of equal size and width must stand together in
    // kParts or they would form two groups.
    while (groupEnd < kParts.size() && samePartGroup(kParts[groupBegin], kParts[groupEnd])) {
      ++groupEnd;
    }
    // The first group holds 2732, 2732A and 27C32: three rows for A, then three for F, and so on,
    // 30 in all.
    for (const auto maker : kMakers) {
      for (std::size_t p = groupBegin; p < groupEnd; ++p) {
        const Part& part = kParts[p];
        rows[out++] = CatalogueDevice{maker,       part.name,  part.deviceClass,
                                      part.number, part.sizeK, part.wordWide};
      }
    }
    groupBegin = groupEnd;
  }
  return rows;
}

constexpr auto kCatalogue = buildCatalogue();

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Whole names must match, so 2764 does not find 2764A.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts keep negative char values away from toupper, which is not defined for them.
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::span<const CatalogueDevice> deviceCatalogue() {
  return kCatalogue;
}

const CatalogueDevice* findDeviceByNumber(std::uint8_t number) {
  // Rows that share a number differ only in the maker, so the first one already gives the right
  // size, width and class.
  for (const auto& d : kCatalogue) {
    if (d.number == number) return &d;
  }
  return nullptr;
}

const CatalogueDevice* findDeviceByName(std::string_view name) {
  for (const auto& d : kCatalogue) {
    if (equalsIgnoringCase(d.name, name)) return &d;
  }
  return nullptr;
}

std::string_view classLetters(DeviceClass deviceClass) {
  switch (deviceClass) {
    case DeviceClass::Eeprom:
      return "EE";
    case DeviceClass::Flash:
      return "FE";
    case DeviceClass::Eprom:
      break;
  }
  // Eprom leaves the switch and ends here, as would a value outside the enum.
  return "EP";
}

}  // namespace kvr7::sim
