// The long operations: the device ones (write, read, program, compare, blank check, erase) and the
// buffer ones (clear, search, fill, invert, move), carried out one location per step so that ESC
// stops them where they are and realistic timing makes them take their time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programmer/buffer_memory.h"
#include "programmer/sim_options.h"

namespace kvr7::sim {

enum class OperationKind {
  Write,
  Read,
  Program,
  Compare,
  BlankCheck,
  Erase,
  ChipErase,
  Clear,
  Search,
  Fill,
  Invert,
  Move
};

// A long operation in progress, one location per step.
struct Operation {
  OperationKind kind = OperationKind::Read;
  std::uint32_t start = 0, end = 0, mode = 0, value = 0;
  int phase = 0;             // Program: 0 blank check, 1 write, 2 verify
  std::uint32_t cursor = 0;  // next location
  std::uint16_t sum = 0;
  std::uint64_t stepUs = 0;  // time per location
  std::uint64_t nextUs = 0;  // when the location at cursor is done
};

// The answer an operation ended with, and when.
struct OperationEnd {
  std::string answer;
  std::uint64_t atUs = 0;
};

class OperationRunner {
 public:
  OperationRunner(BufferMemory& memory, SimTiming timing) : memory_(memory), timing_(timing) {}

  // The status a command's fields get before anything is done: kDone when the operation can
  // start, else the status to answer (no device, address error, outside the buffer RAM, ...).
  std::uint8_t check(OperationKind kind, const std::vector<std::uint32_t>& fields) const;
  // Starts an operation that check() let through, at atUs.
  void start(OperationKind kind, const std::vector<std::uint32_t>& fields, std::uint64_t atUs);
  // Carries the running operation out up to untilUs; its answer once it has ended.
  std::optional<OperationEnd> run(std::uint64_t untilUs);
  bool running() const { return running_; }
  void stop() { running_ = false; }
  // When the next location is done.
  std::uint64_t nextStepUs() const { return operation_.nextUs; }
  // When a host in real time looks again: at the step that ends this pass over the range, or
  // after lookUs if that is sooner (never before the next step).
  std::uint64_t wakeUs(std::uint64_t nowUs, std::uint64_t lookUs) const;

 private:
  std::uint64_t stepTimeUs(OperationKind kind, int phase) const;
  // One location, done at atUs; the answer when the operation ended with it.
  std::optional<std::string> step(std::uint64_t atUs);
  std::optional<std::string> deviceStep(std::uint64_t atUs);
  std::optional<std::string> bufferStep();
  std::string datum(std::uint16_t value) const;

  BufferMemory& memory_;
  SimTiming timing_;
  Operation operation_;
  bool running_ = false;
};

}  // namespace kvr7::sim
