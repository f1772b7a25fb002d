/*
 * Turns the device catalogue into a filtered text listing. listDevices finds and opens KVR7.DEV,
 * has catalogueParts collect its entries in table order, then tests each entry with partMatches
 * and prints it through partLine. Matching first folds pattern and text into the same upper-case
 * character codes, then walks them with a small recursive wildcard matcher. No state is kept
 * between calls; only the read position of the file handed to catalogueParts moves.
 */
#include "cli/device_listing.h"

#include <cstdio>

#include "link/device_catalogue.h"
#include "platform/base/text.h"

namespace kvr7 {
namespace {

// One character of a CP932 text for matching: a byte, or a double-byte character as lead * 256
// + trail; ASCII letters upper-cased, full-width letters and digits as their ASCII ones.
std::vector<unsigned> matchCharacters(std::string_view text) {
  std::vector<unsigned> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned c = static_cast<unsigned char>(text[i]);
    // Joining lead and trail keeps a trail byte from being taken for a pattern sign: 0x83 0x5C
    // becomes 0x835C, not a quoting backslash. A lead byte at the very end of the text stays a
    // single unit.
    if (isSjisLeadByte(static_cast<std::uint8_t>(c)) && i + 1 < text.size()) {
      c = c * 256 + static_cast<unsigned char>(text[++i]);
      // For example 0x82 0x6A gives 0x826A, which is 10 past 0x8260 and so becomes 'K'.
      if (c >= 0x8260 && c <= 0x8279)
        c = 'A' + (c - 0x8260);  // Ａ..Ｚ
      else if (c >= 0x8281 && c <= 0x829A)
        c = 'A' + (c - 0x8281);  // ａ..ｚ
      else if (c >= 0x824F && c <= 0x8258)
        c = '0' + (c - 0x824F);  // ０..９
    } else if (c >= 'a' && c <= 'z') {
      c = c - 'a' + 'A';
    }
    out.push_back(c);
  }
  return out;
}

// A bracket expression at p[i] ('[' already seen at i - 1): whether c is in it; i ends after ']'.
// An unclosed bracket is no expression: false with i unchanged.
bool inBracket(const std::vector<unsigned>& p, std::size_t& i, unsigned c) {
  std::size_t j = i;
  const bool negated = j < p.size() && (p[j] == '!' || p[j] == '^');
  if (negated) ++j;
  bool found = false;
  // A "]" in first place, also after "!" or "^", is a member and not the end: "[]A]" accepts "]"
  // or "A".
  bool first = true;
  while (j < p.size() && (first || p[j] != ']')) {
    first = false;
    const unsigned low = p[j];
    // A "-" just before the closing "]" is an ordinary member, so "[A-]" accepts "A" or "-".
    if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
      found = found || (c >= low && c <= p[j + 2]);
      j += 3;
    } else {
      found = found || c == low;
      ++j;
    }
  }
  if (j >= p.size()) return false;
  i = j + 1;
  return found != negated;
}

// Matches p from pi against t from ti, both to their ends. Everything but "*" uses up exactly one
// text character; "*" tries the rest of the pattern at successive places. With "*256" on "27C256"
// the try at 0 fails on "7" and the one at 3 succeeds.
bool matchFrom(const std::vector<unsigned>& p, std::size_t pi, const std::vector<unsigned>& t,
               std::size_t ti) {
  while (pi < p.size()) {
    const unsigned c = p[pi];
    if (c == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      if (pi == p.size()) return true;
      for (std::size_t k = ti; k <= t.size(); ++k) {
        if (matchFrom(p, pi, t, k)) return true;
      }
      return false;
    }
    // Tested after "*", so "27C*" still matches the bare "27C".
    if (ti >= t.size()) return false;
    if (c == '?') {
      ++pi;
    } else if (c == '[') {
      std::size_t next = pi + 1;
      // False means either no match or no closing bracket; only an unmoved next tells the second
      // case.
      if (inBracket(p, next, t[ti])) {
        pi = next;
      } else if (next == pi + 1 && t[ti] == '[') {
        ++pi;  // an unclosed "[" is the character itself
      } else {
        return false;
      }
    } else {
      // A backslash that ends the pattern has nothing to quote and stands for itself.
      const unsigned literal = c == '\\' && pi + 1 < p.size() ? p[++pi] : c;
      if (literal != t[ti]) return false;
      ++pi;
    }
    ++ti;
  }
  return ti == t.size();
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

std::vector<CataloguePart> catalogueParts(DosFile& file) {
  std::vector<CataloguePart> parts;
  for (std::size_t size = 0; size < kSizeRows; ++size) {
    // Each size takes its own pass over the whole file, so it must start at the beginning again.
    // If the seek fails, the parts gathered so far are returned.
    if (!file.seek(0, SEEK_SET)) break;
    std::vector<CataloguePart> section;
    readCatalogueSections(file, sizeRow(size).sizeK, sizeRow(size).widthLetter,
                          [&](const CatalogueLine& device) {
                            // A line of no maker of the table, or without a name, shows nowhere.
                            if (device.name.empty()) return;
                            // The first maker row that fits wins, so a line is entered once at
                            // most.
                            for (std::size_t m = 0; m < kMakerRows; ++m) {
                              if (!sameMaker(device.maker, makerRow(m).code)) continue;
                              section.push_back({device.code, m, size, device.name, device.type});
                              return;
                            }
                          });
    // One pass per maker groups the section while keeping file order within a maker.
    for (std::size_t m = 0; m < kMakerRows; ++m) {
      for (const CataloguePart& part : section) {
        if (part.makerRow == m) parts.push_back(part);
      }
    }
  }
  return parts;
}

bool wildcardMatches(std::string_view pattern, std::string_view text) {
  return matchFrom(matchCharacters(pattern), 0, matchCharacters(text), 0);
}

// The maker's name is trimmed because a pattern must cover the whole text, padding included; "amd"
// then matches a full-width ＡＭＤ by folding.
bool partMatches(std::string_view pattern, const CataloguePart& part) {
  const MakerRow& maker = makerRow(part.makerRow);
  return wildcardMatches(pattern, part.name) || wildcardMatches(pattern, maker.code) ||
         wildcardMatches(pattern, trimmed(maker.display));
}

// Widths count bytes, and a full-width letter has two: ＡＭＤ is 6 bytes and gets 4 spaces to reach
// 10. The maker's display text must not be empty, or substr(1) throws.
std::string partLine(const CataloguePart& part) {
  char code[8];
  std::snprintf(code, sizeof code, "T%02X", unsigned{part.code});
  return std::string(code) + "  " + padded(makerRow(part.makerRow).display.substr(1), 10) + " " +
         padded(part.name, 11) + " " + padded(part.type, 2) + " " + sizeRow(part.sizeRow).display;
}

int listDevices(Dos& dos, OutputStream& out, OutputStream& err, std::string_view pattern) {
  const std::optional<std::string> path = dos.searchFile("KVR7.DEV");
  std::unique_ptr<DosFile> file;
  if (path) file = dos.open(*path, FileMode::ReadText);
  if (!file) {
    err.write(
        "kvr7c: KVR7.DEV cannot be read (looked for in the current directory, PATH and the "
        "installed share/kvr7)\n");
    return 1;
  }
  const std::vector<CataloguePart> parts = catalogueParts(*file);
  file->close();
  std::size_t listed = 0;
  for (const CataloguePart& part : parts) {
    // An empty pattern has to bypass the matcher, which would accept only an empty text for it.
    if (!pattern.empty() && !partMatches(pattern, part)) continue;
    out.write(partLine(part) + "\n");
    ++listed;
  }
  out.flush();
  if (listed > 0) return 0;
  err.write("kvr7c: no part or maker in KVR7.DEV matches \"" + std::string(pattern) +
            "\" (shell wildcards over the whole name: 27C256, 27C*, *256, 29F0?0, amd)\n");
  return 1;
}

}  // namespace kvr7
