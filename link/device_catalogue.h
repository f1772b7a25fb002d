// The device catalogue KVR7.DEV: the fixed maker and size tables by which its lines are read, and
// the rules of the file (sections headed by a capacity and a width letter, ended by "#" or the
// next header; device lines "maker,name,type,number").  The F1 screen of kvr7 lists one maker at
// one size from it; kvr7c --devices lists every part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/dos/dos.h"

namespace kvr7 {

inline constexpr std::size_t kMakerRows = 10;
inline constexpr std::size_t kSizeRows = 11;

struct MakerRow {
  std::string display;  // CP932, 11 bytes
  const char* code;     // how KVR7.DEV lines name the maker
};
struct SizeRow {
  std::string display;  // 6 characters, right-aligned
  std::uint16_t sizeK;
  char widthLetter;  // 'B' or 'W'
  std::uint8_t wordDevice;
  std::uint32_t lastAddress;
};

const MakerRow& makerRow(std::size_t row);
const SizeRow& sizeRow(std::size_t row);

// The row of the size table for a stored capacity and width; row 0 for any other pair.
std::size_t sizeRowOf(std::uint16_t sizeK, std::uint8_t wordDevice);

// The fields of one device line, as the file holds them (name and type not cut).
struct CatalogueLine {
  std::string maker;
  std::string name;
  std::string type;
  std::uint8_t code = 0;  // the number the programmer knows the device by
};

// Reads the open KVR7.DEV text from where it stands and hands every device line of the sections
// headed for capacityK and widthLetter to take, in file order: a "#" line closes a section (a
// later header for the same size opens it again), another header or the end of the file ends
// the reading, and so does a line that begins with a zero byte.
void readCatalogueSections(DosFile& file, std::uint16_t capacityK, char widthLetter,
                           const std::function<void(const CatalogueLine&)>& take);

// A line's maker field against a maker code: case-insensitive, over at most two characters.
bool sameMaker(const std::string& field, const char* code);

}  // namespace kvr7
