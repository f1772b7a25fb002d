// The simulated programmer: firmware, buffer RAM, the device in the socket, the eraser, the line.
//
// Bytes from the PC go in with receiveByte(), bytes for the PC come out of takeByte(); time is
// whatever the caller says it is (advance()), so the same model runs on a virtual clock in tests
// and on the wall clock in kvr7sim.  The PC's line speed and RTS come in, CTS goes out.
//
// Programmer is the firmware: it takes command lines and records in, answers, runs the injected
// faults and the power switch.  Beside it: the serial side (serial_side.h: queues, byte times,
// RTS/CTS, speeds), the buffer RAM and the chip (buffer_memory.h) and the long operations
// (operation_runner.h).
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "programmer/buffer_memory.h"
#include "programmer/device_catalogue.h"
#include "programmer/operation_runner.h"
#include "programmer/programmer_status.h"
#include "programmer/record_codecs.h"
#include "programmer/serial_side.h"
#include "programmer/sim_options.h"

namespace kvr7::sim {

class Programmer {
 public:
  Programmer(const SimOptions& options, std::uint64_t nowUs);

  // The line.  A PC speed of 0 means unknown: no speed check.
  void setPcBaud(std::uint32_t baud) { serial_.setPcBaud(baud); }
  void setPcRts(bool raised);
  void receiveByte(std::uint8_t byte, std::uint64_t nowUs);
  // The next byte for the PC, or -1 (nothing due, RTS dropped, or switched off).
  int takeByte(std::uint64_t nowUs);
  bool cts() const;
  void advance(std::uint64_t nowUs);
  // When something will next happen without new input; UINT64_MAX when nothing is pending.
  std::uint64_t nextEventUs() const;
  // When a host serving the programmer in real time has to look at it next: like nextEventUs(),
  // but received bytes are taken a few at a time, bytes for the PC are handed over in slices of
  // up to kOutputSliceUs of line time (the last byte of what is queued, such as the line end of an
  // answer, always at its own time), and a long operation is looked at only now and then.  Every
  // byte and step still happens at its own time; what changes is only when the host sees it.
  std::uint64_t nextWakeUs() const;
  // How many more received bytes the programmer takes in now.  With realistic timing its input
  // FIFO holds kInputFifo bytes taken at the line speed; a host that reads no more than this holds
  // a fast PC back as the handshake would.  With instant timing there is no limit.
  std::size_t inputRoom() const;
  // Called with every command line received (CR LF removed), before it is carried out.
  void setCommandObserver(std::function<void(std::string_view)> observer) {
    commandObserver_ = std::move(observer);
  }

  static constexpr std::size_t kInputFifo = SerialSide::kInputFifo;
  static constexpr std::size_t kInputRefill = SerialSide::kInputRefill;
  static constexpr std::uint64_t kOutputSliceUs = SerialSide::kOutputSliceUs;

  // The front panel and the inside, for tests and the simulator's own use.
  void powerCycle(std::uint64_t nowUs, std::uint32_t offMs);
  void insertChip(const CatalogueDevice& type) { memory_.insertChip(type); }
  std::vector<std::uint8_t>& bufferRam() { return memory_.buffer; }
  Chip& chip() { return memory_.chip; }
  std::uint32_t bufferStart() const { return memory_.bufferStart; }
  std::uint8_t bufferType() const { return memory_.bufferType; }
  bool eraserOn() const { return memory_.eraserOn(); }
  std::uint32_t lineBaud() const { return serial_.baud(); }
  bool poweredOn() const { return !poweredOff_; }
  bool busy() const { return mode_ != Mode::Command; }

 private:
  enum class Mode { Command, Operation, TextLoad, BinaryLoad, Sending };

  // A load in progress.
  struct Load {
    char kind = 'H';
    std::uint32_t offset = 0;
    std::uint32_t base = 0;        // extended address of Intel HEX records
    bool segmented = false;        // the base came from a type 02 record
    std::uint32_t remaining = 0;   // binary: bytes still to come
    std::uint32_t index = 0;       // binary: file position of the next byte
    std::uint64_t lastByteUs = 0;  // binary: when the last byte came
    bool lastByteWasEsc = false;
  };

  // programmer.cpp: bytes in, timers, faults, power.
  void processByte(std::uint8_t byte, std::uint64_t t);
  void lineComplete(std::uint64_t t);
  bool commandFaults(std::string_view line, std::uint64_t t);
  std::uint64_t nextTimerUs() const;
  bool faultFires(const SimFault& fault, std::uint32_t count);
  void emit(std::string_view text, std::uint64_t t);
  void emitStatus(std::uint8_t value, std::uint64_t t);
  void emitStream(StreamSource source, std::uint64_t t);
  void applyDelay(std::uint64_t t);
  void boot();
  void runOperation(std::uint64_t until);
  void runBinaryLoadTimers(std::uint64_t now);

  // programmer_commands.cpp: the command lines and the transfers.
  void executeCommand(std::string_view line, std::uint64_t t);
  void startOperation(OperationKind kind, const std::vector<std::uint32_t>& p, std::uint64_t t);
  void deviceStatus(std::string_view which, std::uint64_t t);
  void selectDevice(const std::vector<std::string_view>& fields, std::uint64_t t);
  void startLoad(char kind, const std::vector<std::string_view>& fields, std::uint64_t t);
  void startSave(char kind, const std::vector<std::string_view>& fields, std::uint64_t t);
  void textLoadLine(std::string_view line, std::uint64_t t);
  std::uint8_t storeRecord(const TextRecord& record);
  std::uint8_t storeAt(std::uint64_t fileAddress, std::uint8_t byte);
  void binaryLoadByte(std::uint8_t byte, std::uint64_t t);
  void finishLoad(std::uint8_t value, std::uint64_t t);

  SimOptions options_;
  std::mt19937 rng_;
  std::function<void(std::string_view)> commandObserver_;
  SerialSide serial_;
  BufferMemory memory_;
  OperationRunner runner_;

  std::uint64_t nowUs_ = 0;
  bool poweredOff_ = false;
  std::uint64_t powerOnUs_ = 0;

  Mode mode_ = Mode::Command;
  bool textSave_ = false;  // the stream being sent is of record lines (SH, SS)
  std::string line_;
  bool lineOverflow_ = false;
  std::uint32_t commandCount_ = 0;
  std::uint32_t recordCount_ = 0;
  bool garbageNext_ = false;
  std::uint32_t delayNextMs_ = 0;
  Load load_;
};

}  // namespace kvr7::sim
