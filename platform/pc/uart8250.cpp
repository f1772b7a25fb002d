/*
 * Turns register accesses into calls on the attached line. A received byte goes from the line
 * through takeFromLine into a one-byte buffer, where it can request an interrupt until a read of
 * offset 0 empties the buffer for the next byte. The DLAB bit of LCR switches offsets 0 and 1 from
 * data and interrupt enable to the divisor.
 */
#include "platform/pc/uart8250.h"

namespace kvr7 {

using namespace uart;

std::uint8_t Uart8250::in(std::uint16_t offset) {
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  switch (offset) {
    case kRbrThr:
      if (dlab) return static_cast<std::uint8_t>(divisor_ & 0xFF);
      // Only the full flag is cleared: a second read returns the same byte until takeFromLine
      // loads another.
      rbrFull_ = false;
      return rbr_;
    case kIer:
      if (dlab) return static_cast<std::uint8_t>(divisor_ >> 8);
      return ier_;
    case kIir:
      // Worked out afresh on each read, so it falls back to none pending once the byte has been
      // read.
      return interruptRequested() ? kIirReceivedData : kIirNonePending;
    case kLcr:
      return lcr_;
    case kMcr:
      return mcr_;
    case kLsr: {
      std::uint8_t lsr = 0;
      if (rbrFull_) lsr |= kLsrDataReady;
      // The transmitter hands every byte to the line at once; a failed line never frees it.
      if (line_ != nullptr && !line_->failed()) lsr |= kLsrThrEmpty | kLsrTxEmpty;
      return lsr;
    }
    case kMsr: {
      std::uint8_t msr = 0;
      if (line_ != nullptr && !line_->failed() && line_->cts()) msr |= kMsrCts | kMsrDsr | kMsrDcd;
      return msr;
    }
    case 7:
      return scratch_;
    default:
      return 0xFF;
  }
}

void Uart8250::out(std::uint16_t offset, std::uint8_t value) {
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  switch (offset) {
    case kRbrThr:
      if (dlab) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
      } else if (line_ != nullptr) {
        line_->writeByte(value);
      }
      break;
    case kIer:
      if (dlab) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
      } else {
        ier_ = static_cast<std::uint8_t>(value & 0x0F);
      }
      break;
    case kLcr: {
      const bool wasDlab = dlab;
      lcr_ = value;
      // The new divisor takes effect when the divisor latch is closed again.
      if (wasDlab && (value & kLcrDlab) == 0 && line_ != nullptr && divisor_ != 0) {
        // A divisor of 12 gives 115200 / 12 = 9600 baud; zero is kept out above because it would
        // divide by zero.
        line_->setBaud(115200u / divisor_);
      }
      break;
    }
    case kMcr:
      mcr_ = static_cast<std::uint8_t>(value & 0x1F);
      if (line_ != nullptr) line_->setModemControl((mcr_ & kMcrDtr) != 0, (mcr_ & kMcrRts) != 0);
      break;
    case 7:
      scratch_ = value;
      break;
    default:
      break;
  }
}

bool Uart8250::takeFromLine() {
  // While the buffer is full the next byte stays in the line, so an unread byte is not
  // overwritten.
  if (rbrFull_ || line_ == nullptr) return false;
  const int byte = line_->readByte();
  if (byte < 0) return false;
  rbr_ = static_cast<std::uint8_t>(byte);
  rbrFull_ = true;
  return true;
}

bool Uart8250::interruptRequested() const {
  return rbrFull_ && (ier_ & kIerReceivedData) != 0 && (mcr_ & kMcrOut2) != 0;
}

}  // namespace kvr7
