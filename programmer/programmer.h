// The simulated programmer: firmware, buffer RAM, the device in the socket, the eraser, the line.
//
// Bytes from the PC go in with receiveByte(), bytes for the PC come out of takeByte(); time is
// whatever the caller says it is (advance()), so the same model runs on a virtual clock in tests
// and on the wall clock in kvr7sim.  The PC's line speed and RTS come in, CTS goes out.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "programmer/device_catalogue.h"
#include "programmer/record_codecs.h"
#include "programmer/sim_options.h"

namespace kvr7::sim {

inline constexpr std::uint32_t kBufferSize = 0x80000;
inline constexpr std::uint8_t kEsc = 0x1B;

// The status digits the firmware answers with.
namespace status {
inline constexpr std::uint8_t kDone = 0x00, kReady = 0x01, kBlank = 0x10, kWrite = 0x11,
                              kVerify = 0x12, kOutsideBuffer = 0x13, kErase = 0x16,
                              kUnsupported = 0x21, kNoDevice = 0x22, kChecksum = 0x30,
                              kRecordFormat = 0x31, kNotFound = 0x33, kBreak = 0x34,
                              kCommandError = 0x40, kAddressError = 0x41;
}

// The chip in the socket: one cell per device address (byte-wide parts use the low 8 bits).
struct Chip {
  const CatalogueDevice* type = nullptr;
  std::vector<std::uint16_t> cells;
};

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

class Programmer {
 public:
  Programmer(const SimOptions& options, std::uint64_t nowUs);

  // The line.  A PC speed of 0 means unknown: no speed check.
  void setPcBaud(std::uint32_t baud) { pcBaud_ = baud; }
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

  static constexpr std::size_t kInputFifo = 16;
  // A host in real time takes received bytes in once the FIFO has room for this many.
  static constexpr std::size_t kInputRefill = 8;
  static constexpr std::uint64_t kOutputSliceUs = 2000;

  // The front panel and the inside, for tests and the simulator's own use.
  void powerCycle(std::uint64_t nowUs, std::uint32_t offMs);
  void insertChip(const CatalogueDevice& type);  // a new blank chip of that part
  std::vector<std::uint8_t>& bufferRam() { return buffer_; }
  Chip& chip() { return chip_; }
  const CatalogueDevice* selectedDevice() const { return selected_; }
  std::uint32_t bufferStart() const { return bufferStart_; }
  std::uint8_t bufferType() const { return bufferType_; }
  bool eraserOn() const { return eraserOn_; }
  std::uint32_t lineBaud() const { return baud_; }
  bool poweredOn() const { return !poweredOff_; }
  bool busy() const { return mode_ != Mode::Command; }
  std::uint32_t commandsReceived() const { return commandCount_; }

 private:
  enum class Mode { Command, Operation, TextLoad, BinaryLoad, Sending };

  // programmer_wire.cpp: bytes, time, faults, power.
  void processByte(std::uint8_t byte, std::uint64_t t);
  void lineComplete(std::uint64_t t);
  bool commandFaults(std::string_view line, std::uint64_t t);
  std::uint64_t nextTimerUs() const;
  std::uint64_t outputDueUs() const;
  bool faultFires(const SimFault& fault, std::uint32_t count);
  void emit(std::string_view text, std::uint64_t t);
  void emitStatus(std::uint8_t value, std::uint64_t t);
  void emitStream(std::string_view bytes, std::uint64_t t);
  void dropStream();
  void boot();
  void runEraser(std::uint64_t now);
  void runBinaryLoadTimers(std::uint64_t now);
  std::uint64_t byteTimeUs() const;
  std::uint64_t nextByteTimeUs(std::uint32_t& carry) const;
  bool speedMismatch() const { return pcBaud_ != 0 && pcBaud_ != baud_; }

  // programmer_commands.cpp: the command lines and the transfers.
  void executeCommand(std::string_view line, std::uint64_t t);
  void deviceStatus(std::string_view which, std::uint64_t t);
  void selectDevice(const std::vector<std::string_view>& fields, std::uint64_t t);
  void startLoad(char kind, const std::vector<std::string_view>& fields, std::uint64_t t);
  void startSave(char kind, const std::vector<std::string_view>& fields, std::uint64_t t);
  void textLoadLine(std::string_view line, std::uint64_t t);
  std::uint8_t storeRecord(const TextRecord& record);
  std::uint8_t storeAt(std::uint64_t fileAddress, std::uint8_t byte);
  void binaryLoadByte(std::uint8_t byte, std::uint64_t t);
  void finishLoad(std::uint8_t value, std::uint64_t t);

  // device_operations.cpp: the long operations.
  void startOperation(OperationKind kind, const std::vector<std::uint32_t>& p, std::uint64_t t);
  std::uint8_t checkOperation(OperationKind kind, const std::vector<std::uint32_t>& p) const;
  std::uint64_t stepTimeUs(OperationKind kind, int phase) const;
  void runOperation(std::uint64_t until);
  bool stepOperation(std::uint64_t t);  // true when the operation has answered
  bool deviceStep(std::uint64_t t);
  bool bufferStep(std::uint64_t t);
  void abortOperation(std::uint64_t t);
  std::uint32_t bufferIndex(std::uint32_t deviceAddress, std::uint32_t mode, int lane) const;
  std::uint16_t laneMask(std::uint32_t mode) const;
  std::uint16_t bufferWord(std::uint32_t deviceAddress, std::uint32_t mode) const;
  void storeWord(std::uint32_t deviceAddress, std::uint32_t mode, std::uint16_t value);
  std::string datum(std::uint16_t value) const;
  void finishOperation(std::string_view answer, std::uint64_t t);

  SimOptions options_;
  std::mt19937 rng_;
  std::function<void(std::string_view)> commandObserver_;

  // Line.
  std::uint32_t baud_;
  std::uint32_t pendingBaud_ = 0;
  std::uint32_t pcBaud_ = 0;
  bool pcRts_ = true;
  std::deque<std::uint8_t> input_;
  std::deque<std::uint64_t> inputDueUs_;
  std::uint64_t lastInputDueUs_ = 0;
  std::uint32_t inputCarry_ = 0, outputCarry_ = 0;  // fractions of a byte time, in 1/baud us
  std::deque<std::uint8_t> output_;
  std::size_t streamBytes_ = 0;  // bytes of a save stream at the end of output_
  std::uint64_t nextOutputUs_ = 0;
  std::uint64_t holdOutputUntilUs_ = 0;
  std::uint64_t nowUs_ = 0;
  bool poweredOff_ = false;
  std::uint64_t powerOnUs_ = 0;

  // Firmware.
  Mode mode_ = Mode::Command;
  std::string line_;
  bool lineOverflow_ = false;
  std::uint32_t commandCount_ = 0;
  std::uint32_t recordCount_ = 0;
  bool garbageNext_ = false;
  std::uint32_t delayNextMs_ = 0;
  Operation operation_;

  // Loads.
  char loadKind_ = 'H';
  std::uint32_t loadOffset_ = 0;
  std::uint32_t loadBase_ = 0;       // extended address of Intel HEX records
  bool loadSegmented_ = false;       // the base came from a type 02 record
  std::uint32_t loadRemaining_ = 0;  // binary: bytes still to come
  std::uint32_t loadIndex_ = 0;      // binary: file position of the next byte
  std::uint64_t lastLoadByteUs_ = 0;
  bool lastLoadByteWasEsc_ = false;

  // Memory and setup.
  std::vector<std::uint8_t> buffer_;
  Chip chip_;
  const CatalogueDevice* selected_ = nullptr;
  std::string makerName_ = "-";
  std::string deviceName_;
  std::uint32_t bufferStart_ = 0;
  std::uint8_t bufferType_ = 0;
  bool eraserOn_ = false;
  bool uvPending_ = false;
  std::uint64_t uvSinceUs_ = 0;
};

}  // namespace kvr7::sim
