/*
 * Routes each port access to the first mapped range that holds the port, so on overlap the earlier
 * mapping wins.
 */
#include "platform/pc/port_bus.h"

namespace kvr7 {

void PortBus::map(std::uint16_t base, std::uint16_t count, PortDevice& device) {
  mappings_.push_back({base, count, &device});
}

const PortBus::Mapping* PortBus::find(std::uint16_t port) const {
  for (const Mapping& m : mappings_) {
    // With base 0x3F8 and count 8, port 0x3FF matches (7 < 8) and 0x400 does not.
    if (port >= m.base && port - m.base < m.count) return &m;
  }
  return nullptr;
}

std::uint8_t PortBus::in(std::uint16_t port) {
  const Mapping* m = find(port);
  if (m == nullptr) return 0xFF;
  return m->device->in(static_cast<std::uint16_t>(port - m->base));
}

void PortBus::out(std::uint16_t port, std::uint8_t value) {
  const Mapping* m = find(port);
  if (m != nullptr) m->device->out(static_cast<std::uint16_t>(port - m->base), value);
}

}  // namespace kvr7
