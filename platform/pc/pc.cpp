#include "platform/pc/pc.h"

#include <algorithm>

#include "platform/terminal/signals.h"

namespace kvr7 {

// The UART as the port bus sees it: a register access by the main flow is followed by the
// delivery of what has arrived, as the hardware would raise its interrupt at that moment (see
// serviceNow for how often on the real clock).
class Pc::UartPort final : public PortDevice {
 public:
  UartPort(Pc& pc, Uart8250& uart) : pc_(pc), uart_(uart) {}
  std::uint8_t in(std::uint16_t offset) override {
    const std::uint8_t value = uart_.in(offset);
    pc_.serviceNow();
    return value;
  }
  void out(std::uint16_t offset, std::uint8_t value) override {
    uart_.out(offset, value);
    pc_.serviceNow();
  }

 private:
  Pc& pc_;
  Uart8250& uart_;
};

namespace {
constexpr std::uint16_t kComBase[2] = {kCom1Base, kCom2Base};
constexpr int kComIrq[2] = {kCom1Irq, kCom2Irq};
int comIndex(int port) {
  return port == 2 ? 1 : 0;
}
}  // namespace

Pc::Pc(Clock& clock, Keyboard& keyboard)
    : clock_(clock), keyboard_(&keyboard), lastServiceUs_(clock.nowUs()) {
  ports_.map(0x20, 2, pic_);
  for (int i = 0; i < 2; ++i) {
    uartPorts_[i] = std::make_unique<UartPort>(*this, uarts_[i]);
    ports_.map(kComBase[i], 8, *uartPorts_[i]);
  }
  clock_.setWaitSource(this);
}

Pc::~Pc() {
  if (clock_.waitSource() == this) clock_.setWaitSource(nullptr);
}

void Pc::wireCom(int port, Line* line) {
  uarts_[comIndex(port)].attach(line);
}

Uart8250& Pc::uart(int port) {
  return uarts_[comIndex(port)];
}

Line* Pc::watchedLine() const {
  // Only a UART that can take a byte is worth waking up for; one whose receive buffer is still
  // full (its interrupt is held off) would make the wait spin.
  for (const Uart8250& u : uarts_) {
    if (u.line() != nullptr && !u.receiveBufferFull() && u.line()->waitFd() >= 0) {
      return u.line();
    }
  }
  return nullptr;
}

int Pc::waitFd() const {
  const Line* line = watchedLine();
  return line != nullptr ? line->waitFd() : -1;
}

void Pc::waitFdPolled(bool readable) {
  if (Line* line = watchedLine()) line->polled(readable);
}

std::uint64_t Pc::progress() const {
  return interruptsDelivered_ + typedInputs_ + signals::caughtCount();
}

bool Pc::takeInTyped() {
  if (!keyboard_->takeInTyped()) return false;
  ++typedInputs_;
  return true;
}

std::uint64_t Pc::nextServiceUs(std::uint64_t nowUs) const {
  std::uint64_t due = kNoServiceDue;
  for (const Uart8250& u : uarts_) {
    if (u.line() == nullptr) continue;
    // A UART whose receive buffer is still full is not watched on its descriptor (see waitFd):
    // it is looked at every millisecond until the program has read it.
    const std::uint64_t lineDue =
        u.receiveBufferFull() ? nowUs + 1000u : u.line()->nextServiceUs(nowUs);
    due = std::min(due, lineDue);
  }
  // A held key's due time once it has come out is no reason to wake again (until the program
  // takes the key, the keyboard keeps naming that time).
  const std::uint64_t keyDue = keyboard_->keyDueUs();
  if (keyDue != heldKeyDueSeenUs_) due = std::min(due, keyDue);
  return due;
}

void Pc::serviceNow() {
  const std::uint64_t now = clock_.nowUs();
  if (now > lastServiceUs_ && now - lastServiceUs_ < kRegisterServiceGapUs) return;
  service(now);
}

void Pc::service(std::uint64_t nowUs) {
  if (servicing_) return;
  servicing_ = true;
  lastServiceUs_ = nowUs;
  for (Uart8250& u : uarts_) {
    if (u.line() != nullptr) u.line()->service(nowUs);
  }
  // A key the keyboard held back comes out now without anything typed: it ends a wait step as a
  // typed key would.
  const std::uint64_t keyDue = keyboard_->keyDueUs();
  if (keyDue != Keyboard::kNoKeyDue && nowUs >= keyDue && keyDue != heldKeyDueSeenUs_) {
    heldKeyDueSeenUs_ = keyDue;
    ++typedInputs_;
  }
  deliverInterrupts();
  servicing_ = false;
}

// Loads each UART from its line and raises its IRQ while the UART, the 8259 and the CPU let it
// through; one byte per interrupt, until nothing more can be delivered.
void Pc::deliverInterrupts() {
  bool progress = true;
  while (progress) {
    progress = false;
    for (int i = 0; i < 2; ++i) {
      Uart8250& u = uarts_[i];
      u.takeFromLine();
      if (!u.interruptRequested() || !cpu_.interruptsEnabled() || !pic_.accepts(kComIrq[i])) {
        continue;
      }
      const auto vector = static_cast<std::uint8_t>(kComIrq[i] + 8);
      if (!vectors_.get(vector).handler) continue;
      pic_.beginService(kComIrq[i]);
      Registers registers;
      vectors_.raise(vector, registers);
      ++interruptsDelivered_;
      progress = !u.receiveBufferFull() || progress;
    }
  }
}

}  // namespace kvr7
