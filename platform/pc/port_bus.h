// The PC's I/O port space: IN and OUT on 16-bit port numbers, routed to the devices mapped there.
#pragma once

#include <cstdint>
#include <vector>

namespace kvr7 {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t in(std::uint16_t offset) = 0;
  virtual void out(std::uint16_t offset, std::uint8_t value) = 0;
};

class PortBus {
 public:
  // Maps count ports from base to the device; the device sees offsets from base.
  void map(std::uint16_t base, std::uint16_t count, PortDevice& device);
  // Reads a port; an unmapped port reads 0xFF, as an open bus does.
  std::uint8_t in(std::uint16_t port);
  // Writes a port; a write to an unmapped port is lost.
  void out(std::uint16_t port, std::uint8_t value);

 private:
  struct Mapping {
    std::uint16_t base;
    std::uint16_t count;
    PortDevice* device;
  };
  const Mapping* find(std::uint16_t port) const;
  std::vector<Mapping> mappings_;
};

}  // namespace kvr7
