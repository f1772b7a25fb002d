// kvr7c --devices [PATTERN]: the parts of the device catalogue KVR7.DEV, one a line, with the code
// that T takes, the maker, the part, its type and its size, without opening a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/terminal/console.h"

namespace kvr7 {

struct CataloguePart {
  std::uint8_t code = 0;     // what T takes
  std::size_t makerRow = 0;  // of the maker table
  std::size_t sizeRow = 0;   // of the size table
  std::string name;          // CP932
  std::string type;          // EP, EE or FE
};

// Every part of the open KVR7.DEV text that the F1 screen of kvr7 can show: by size (the size
// table's order), then by maker (the maker table's order), then in file order.
std::vector<CataloguePart> catalogueParts(DosFile& file);

// Whether a shell wildcard pattern (*, ?, [...], \ quotes the next character) matches the whole
// text; ASCII letters count without regard to case, and a full-width letter or digit counts as
// its half-width one.  Both are CP932.
bool wildcardMatches(std::string_view pattern, std::string_view text);

// Whether the pattern matches the part's name, its maker's code (A, TI, ...) or its maker's name.
bool partMatches(std::string_view pattern, const CataloguePart& part);

// "T0D  ＡＭＤ     27C256      EP   32KB" (CP932).
std::string partLine(const CataloguePart& part);

// Finds KVR7.DEV by the search rule and writes the matching parts to out (an empty pattern
// matches all).  0 when one or more were listed; 1, with a line on err, when the file cannot be
// read or nothing matches.
int listDevices(Dos& dos, OutputStream& out, OutputStream& err, std::string_view pattern);

}  // namespace kvr7
