// The simulated programmer as the far end of a COM port, in-process, on the program's clock.
//
//   kvr7::SimOptions options;                      // or parseSimOptions(getenv("KVR7_SIM"), ...)
//   kvr7::SimLine line(clock, options);
//   pc.wireCom(1, &line);
//
// Every call takes the clock's present time, so on a virtual clock the programmer moves exactly
// as far as the PC waits.
#pragma once

#include <cstdint>

#include "platform/clock/clock.h"
#include "platform/lines/line.h"
#include "programmer/programmer.h"
#include "programmer/sim_options.h"

namespace kvr7 {

class SimLine final : public Line {
 public:
  SimLine(const Clock& clock, SimOptions options);
  explicit SimLine(const Clock& clock) : SimLine(clock, SimOptions{}) {}

  void setBaud(std::uint32_t baud) override;
  void setModemControl(bool dtr, bool rts) override;
  bool cts() override;
  bool writeByte(std::uint8_t byte) override;
  int readByte() override;
  void service(std::uint64_t nowUs) override;
  // When the programmer next has something due (a byte to hand over, a step of an operation);
  // nothing pending: no service is due until the PC sends.
  std::uint64_t nextServiceUs(std::uint64_t nowUs) const override;

  // The programmer behind the line, for tests.
  sim::Programmer& programmer() { return programmer_; }
  const Clock& clock() const { return clock_; }

 private:
  const Clock& clock_;
  sim::Programmer programmer_;
};

}  // namespace kvr7
