// The PC the programs run on: port bus, the two COM port UARTs, the 8259, the interrupt vector
// table, the CPU's interrupt flag, far memory, the clock and the keyboard.
//
// The receive interrupt is delivered synchronously: each time the main flow waits (the clock
// services the PC) or touches a UART register (on a clock whose time runs by itself: when the last
// service is kRegisterServiceGapUs old or more), every byte that has arrived on a wired line is
// loaded into its UART and, while the UART, the 8259 and the CPU let it through, handed to the
// installed interrupt handler, one byte per interrupt.  So every program is one thread and every
// test is deterministic.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/clock/clock.h"
#include "platform/lines/line.h"
#include "platform/pc/far_memory.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/port_bus.h"
#include "platform/pc/uart8250.h"
#include "platform/terminal/keyboard.h"

namespace kvr7 {

inline constexpr std::uint16_t kCom1Base = 0x3F8, kCom2Base = 0x2F8;
inline constexpr int kCom1Irq = 4, kCom2Irq = 3;

class Pc final : public WaitSource {
 public:
  // Installs itself as the clock's wait source.
  Pc(Clock& clock, Keyboard& keyboard);
  ~Pc() override;
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // Wires COM port (1 or 2) to a line (nullptr: nothing connected).  The line must outlive the PC.
  void wireCom(int port, Line* line);
  Uart8250& uart(int port);

  PortBus& ports() { return ports_; }
  Pic8259& pic() { return pic_; }
  InterruptVectorTable& vectors() { return vectors_; }
  Cpu& cpu() { return cpu_; }
  FarMemory& farMemory() { return farMemory_; }
  Clock& clock() { return clock_; }
  Keyboard& keyboard() { return *keyboard_; }
  void setKeyboard(Keyboard& keyboard) { keyboard_ = &keyboard; }

  // WaitSource: the line of a COM port to poll, and the delivery of received bytes.
  int waitFd() const override;
  void waitFdPolled(bool readable) override;
  void service(std::uint64_t nowUs) override;
  // The keyboard's descriptor and typed bytes, so that waits wake for a key.
  int keyboardFd() const override { return keyboard_->waitFd(); }
  bool takeInTyped() override;
  // The earliest service one of the wired lines needs, or the time at which the keyboard lets out
  // a key it holds back (a lone ESC), if that is sooner.
  std::uint64_t nextServiceUs(std::uint64_t nowUs) const override;
  // While the program only waits to receive and no key can come outside a descriptor the clock
  // sleeps on (no keyboard, or one whose descriptor it watches, whose held-back key is due at a
  // time nextServiceUs names), there is nothing to look at between the descriptors: an idle step
  // may sleep kLongSliceUs (a received byte, a typed key or a caught signal still ends it at
  // once).  A wait to send is paced by the line taking its bytes, which no descriptor reports,
  // so it keeps the clock's own slice.
  std::uint64_t idleSliceUs() const override {
    return receiveOnly_ && (!keyboard_->canType() || keyboard_->waitFd() >= 0) ? kLongSliceUs : 0;
  }
  static constexpr std::uint64_t kLongSliceUs = 200000;
  // Set by the program while it waits only to receive.
  void setReceiveOnly(bool on) { receiveOnly_ = on; }
  // Receive interrupts delivered, typed input taken in and signals caught so far: a caught
  // signal ends a wait step at once, so the link can act on it.
  std::uint64_t progress() const override;
  // How often typed input has been taken in while the clock waited on the keyboard.
  std::uint64_t typedInputs() const { return typedInputs_; }
  // service() at the clock's present time, as a UART register access makes it.  On a clock whose
  // time runs by itself, accesses that follow a service within kRegisterServiceGapUs leave the
  // lines alone: a driver touching its registers in a tight loop would otherwise cost system calls
  // on every access, and a byte reaching it that much later is what its receive ring is for.  A
  // clock that stands still between waits sees every access serviced.
  void serviceNow();
  static constexpr std::uint64_t kRegisterServiceGapUs = 500;

 private:
  class UartPort;
  void deliverInterrupts();
  // The line whose descriptor a wait polls (waitFd), or nullptr.
  Line* watchedLine() const;

  Clock& clock_;
  Keyboard* keyboard_;
  PortBus ports_;
  Pic8259 pic_;
  InterruptVectorTable vectors_;
  Cpu cpu_;
  FarMemory farMemory_;
  Uart8250 uarts_[2];
  std::unique_ptr<UartPort> uartPorts_[2];
  bool servicing_ = false;
  std::uint64_t lastServiceUs_;
  std::uint64_t interruptsDelivered_ = 0;
  std::uint64_t typedInputs_ = 0;
  // The due time of the held-back key last let out by a service (counted as typed input).
  std::uint64_t heldKeyDueSeenUs_ = Keyboard::kNoKeyDue;
  bool receiveOnly_ = false;
};

}  // namespace kvr7
