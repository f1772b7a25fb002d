// The printer's status and its jobs over the host's printer port (printer_port.h).
#include "platform/dos/printer.h"

#include <cerrno>
#include <cstring>

namespace kvr7 {

namespace {

// How long the end of a job waits for a command that took every byte to finish, in steps of the
// clock; a command still running then is left to finish on its own (it has all of its input).
constexpr std::uint32_t kCommandEndWaitMs = 5000;
constexpr std::uint32_t kCommandPollMs = 20;

}  // namespace

Printer::Printer(const Environment& env, Clock* clock) : env_(env), clock_(clock) {
  const std::string value = env.get("KVR7_LPT1").value_or("");
  if (!value.empty() && value[0] == '|') {
    command_ = true;
    target_ = value.substr(1);
  } else {
    target_ = value;
  }
  if (target_.empty()) problem_ = "LPT1: no printer (KVR7_LPT1 is not set)";
}

Printer::~Printer() {
  closeTarget();
}

// Opens the file or starts the command.  A FIFO that nobody has opened for reading is not a
// failure: the printer stays busy and the open is tried again at the next call.
bool Printer::openTarget() {
  if (output_) return true;
  if (target_.empty()) return false;
  std::string why;
  const int error = command_ ? startPrinterCommand(target_, env_, &output_, &running_, &why)
                             : openPrinterFile(target_, &output_, &why);
  if (error != 0 && !(error == ENXIO && !command_)) fail(error, why);
  return output_ != nullptr;
}

void Printer::closeTarget() {
  // A byte the target never took: the job was given up on while the printer took no data.
  if (held_ >= 0) refusing_ = true;
  held_ = -1;
  output_.reset();
  endCommand();
  refusing_ = false;
}

// The job's input has ended.  A command that was not taking its data is ended at once (the job
// was given up on); one that took every byte is waited for a while through the clock, so that
// jobs finish in turn, and otherwise left to finish by itself.
void Printer::endCommand() {
  if (!running_) return;
  std::unique_ptr<PrinterCommand> command = std::move(running_);
  if (refusing_) {
    command->end();
    return;
  }
  for (std::uint32_t waited = 0;; waited += kCommandPollMs) {
    if (command->hasEnded()) return;
    if (clock_ == nullptr || waited >= kCommandEndWaitMs) break;
    clock_->waitMs(kCommandPollMs);
  }
  finishing_.push_back(std::move(command));
}

void Printer::fail(int err, const std::string& why) {
  // A full disk is the file's "out of paper"; anything else is an I/O error (or, before the
  // target could be opened, off line).
  if (!output_ && err != ENOSPC) {
    failure_ = printer_status::kOffLine;
  } else {
    failure_ =
        err == ENOSPC
            ? static_cast<std::uint8_t>(printer_status::kOutOfPaper | printer_status::kIoError)
            : printer_status::kIoError;
  }
  problem_ = "LPT1: " + std::string(command_ ? "|" : "") + target_ + ": " + why;
}

bool Printer::sendHeld() {
  if (held_ < 0) return true;
  std::string why;
  const int error = output_->send(static_cast<char>(held_), &why);
  if (error == 0) {
    held_ = -1;
    refusing_ = false;
    return true;
  }
  if (error == EAGAIN) return false;
  held_ = -1;
  fail(error, why);
  return false;
}

std::uint8_t Printer::initialize() {
  closeTarget();
  // Commands of earlier jobs that were left to finish by themselves.
  std::erase_if(finishing_,
                [](const std::unique_ptr<PrinterCommand>& command) { return command->hasEnded(); });
  failure_ = 0;
  if (!target_.empty()) problem_.clear();
  openTarget();
  return status();
}

std::uint8_t Printer::status() {
  const std::uint8_t s = currentStatus();
  // The program asked and found the printer not taking data: if the job ends now, it was given
  // up on.
  if (s == printer_status::kSelected) refusing_ = true;
  return s;
}

std::uint8_t Printer::currentStatus() {
  if (target_.empty()) return printer_status::kOffLine;
  if (failure_ == 0 && !output_) openTarget();
  if (failure_ != 0) return failure_;
  constexpr std::uint8_t kBusy = printer_status::kSelected;
  if (!output_ || !sendHeld()) return failure_ != 0 ? failure_ : kBusy;
  const int readiness = output_->readiness();
  if (readiness == EPIPE) {
    fail(EPIPE, std::strerror(EPIPE));  // the reader or the command has gone
    return failure_;
  }
  return readiness == 0 ? printer_status::kReady : kBusy;
}

std::uint8_t Printer::putChar(char character) {
  if (failure_ != 0 || target_.empty()) return currentStatus();
  if (!output_ && !openTarget() && failure_ != 0) return currentStatus();
  // The byte before this one has still not been taken: this one is not taken either.
  if (held_ >= 0 && (!output_ || !sendHeld())) {
    return failure_ != 0
               ? failure_
               : static_cast<std::uint8_t>(printer_status::kSelected | printer_status::kTimeOut);
  }
  held_ = static_cast<unsigned char>(character);
  if (output_) sendHeld();
  return currentStatus();
}

std::uint8_t Printer::interrupt17(std::uint8_t function, std::uint8_t character) {
  switch (function) {
    case 0:
      return putChar(static_cast<char>(character));
    case 1:
      return initialize();
    default:
      return status();
  }
}

}  // namespace kvr7
