/*
 * Turns the option text into a SimOptions in one pass from left to right. parseSimOptions cuts the
 * text at commas and each item at its first equals sign, then applyOption converts the value and
 * stores it, with parseFault taking a fault's value apart further. Values are stored in a working
 * copy, which replaces the caller's options only after the last item has passed.
 */
#include "programmer/sim_options.h"

#include <charconv>

#include "programmer/device_catalogue.h"

namespace kvr7 {
namespace {

bool parseNumber(std::string_view text, std::uint32_t& out, int base = 10) {
  if (text.empty()) return false;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars takes no sign or leading blank for an unsigned value and stops at the first foreign
  // character, so the end test refuses "12x" and, in base 16, "0x1F". A value beyond 32 bits fails
  // through ec.
  if (ec != std::errc{} || end != text.data() + text.size()) return false;
  out = value;
  return true;
}

bool isLineSpeed(std::uint32_t baud) {
  for (const std::uint32_t b :
       {600u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
    if (b == baud) return true;
  }
  return false;
}

bool faultKind(std::string_view name, SimFaultKind& out) {
  struct Entry {
    std::string_view name;
    SimFaultKind kind;
  };
  static constexpr Entry kKinds[] = {
      {"silence", SimFaultKind::Silence},   {"status", SimFaultKind::Status},
      {"garbage", SimFaultKind::Garbage},   {"slow", SimFaultKind::Slow},
      {"checksum", SimFaultKind::Checksum}, {"power", SimFaultKind::Power},
  };
  for (const auto& e : kKinds) {
    if (e.name == name) {
      out = e.kind;
      return true;
    }
  }
  return false;
}

std::uint32_t defaultArgument(SimFaultKind kind) {
  switch (kind) {
    case SimFaultKind::Status:
      return 0x05;
    case SimFaultKind::Slow:
      return 2000;
    case SimFaultKind::Power:
      return 500;
    default:
      return 0;
  }
}

// KIND@N[:ARG] or KIND%P[:ARG]; the argument is hexadecimal for status, milliseconds otherwise.
bool parseFault(std::string_view text, SimFault& out) {
  // "status%10:1F" splits into the kind status, the count 10 and the argument 1F: a chance of 10
  // percent, with argument 0x1F.
  const auto at = text.find_first_of("@%");
  if (at == std::string_view::npos) return false;
  SimFault fault;
  if (!faultKind(text.substr(0, at), fault.kind)) return false;
  std::string_view count = text.substr(at + 1);
  std::string_view argument;
  if (const auto colon = count.find(':'); colon != std::string_view::npos) {
    argument = count.substr(colon + 1);
    count = count.substr(0, colon);
  }
  std::uint32_t n = 0;
  if (!parseNumber(count, n)) return false;
  if (text[at] == '@') {
    // 0 would read as "by chance" in nth, so it cannot be a count.
    if (n == 0) return false;
    fault.nth = n;
  } else {
    if (n == 0 || n > 100) return false;
    fault.percent = n;
  }
  // Set first, so that a missing argument, or an empty one as in "slow@3:", leaves 2000.
  fault.argument = defaultArgument(fault.kind);
  if (!argument.empty()) {
    const int base = fault.kind == SimFaultKind::Status ? 16 : 10;
    if (!parseNumber(argument, fault.argument, base)) return false;
    if (fault.kind == SimFaultKind::Status && fault.argument > 0xFF) return false;
  }
  out = fault;
  return true;
}

bool applyOption(std::string_view key, std::string_view value, SimOptions& o) {
  if (key == "device") {
    if (value == "none") {
      o.device.clear();
      return true;
    }
    const auto* d = sim::findDeviceByName(value);
    if (d == nullptr) return false;
    o.device = std::string(d->name);
    return true;
  }
  if (key == "rom") {
    if (value.empty() || value.size() > kRomVersionMax) return false;
    // A control character (a line end above all) would break the answer line up.
    for (const char c : value) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    o.romVersion = std::string(value);
    return true;
  }
  if (key == "timing") {
    if (value == "instant") {
      o.timing = SimTiming::Instant;
    } else if (value == "realistic") {
      o.timing = SimTiming::Realistic;
    } else {
      return false;
    }
    return true;
  }
  // A refused speed such as 9601 is already in o.baud by then; this does no harm because
  // parseSimOptions discards its copy on failure.
  if (key == "baud") return parseNumber(value, o.baud) && isLineSpeed(o.baud);
  if (key == "seed") return parseNumber(value, o.seed);
  if (key == "uv") {
    std::uint32_t seconds = 0;
    // The limit of an hour also keeps the product, at most 3,600,000, within 32 bits.
    if (!parseNumber(value, seconds) || seconds > 3600) return false;
    o.uvEraseMs = seconds * 1000u;
    return true;
  }
  if (key == "fault") {
    SimFault fault;
    if (!parseFault(value, fault)) return false;
    // Repeated fault items add up, and add to those the caller passed in; for the other keys the
    // last item wins.
    o.faults.push_back(fault);
    return true;
  }
  return false;
}

// Keeps the two error messages apart. A key handled in applyOption but absent here is refused as
// unknown.
bool isKnownKey(std::string_view key) {
  for (const std::string_view k : {"device", "rom", "timing", "baud", "seed", "uv", "fault"}) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

bool parseSimOptions(std::string_view text, SimOptions& out, std::string& error) {
  SimOptions options = out;
  while (!text.empty()) {
    const auto comma = text.find(',');
    // With no comma left, npos makes this the whole rest of the text.
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (item.empty()) continue;
    const auto eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
    if (!isKnownKey(key)) {
      error = "unknown simulator option: " + std::string(key);
      return false;
    }
    if (eq == std::string_view::npos || !applyOption(key, value, options)) {
      error = "bad value for simulator option " + std::string(key) + ": " + std::string(value);
      if (key == "rom") {
        error += " (1 to " + std::to_string(kRomVersionMax) +
                 " characters, no control characters: the VR answer carries no more)";
      }
      return false;
    }
  }
  out = options;
  return true;
}

}  // namespace kvr7
