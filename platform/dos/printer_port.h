// Where the printer's bytes go on the host: a file appended to, or the standard input of a
// command the host's shell runs.  Nothing here waits: a target that takes no byte now says so.
// POSIX: posix/printer_port_posix.cpp; Windows: windows/printer_port_windows.cpp.
#pragma once

#include <memory>
#include <string>

#include "platform/base/environment.h"

namespace kvr7 {

// The stream the printed bytes go into.  Dropping it closes it (a command's input ends there).
class PrinterOutput {
 public:
  virtual ~PrinterOutput() = default;
  // Hands one byte over without waiting: 0 when it was taken, EAGAIN when the target takes none
  // now, else an errno value (EPIPE: the reader has gone) with *why in the host's words.
  virtual int send(char byte, std::string* why) = 0;
  // Whether a byte would be taken now, without sending one: 0 (also where the host cannot tell
  // before a byte is sent), EAGAIN when not, EPIPE when the reader has gone.
  virtual int readiness() = 0;
};

// A command started for a job.  Dropping it leaves the command to run on by itself.
class PrinterCommand {
 public:
  virtual ~PrinterCommand() = default;
  // True once the command has ended.
  virtual bool hasEnded() = 0;
  // Ends the command and every process it started, at once.
  virtual void end() = 0;
};

// Opens the file at path for appending: 0 with *output, ENXIO for a FIFO that nobody reads yet
// (the printer is busy then and the open is tried again later), else an errno value with *why.
int openPrinterFile(const std::string& path, std::unique_ptr<PrinterOutput>* output,
                    std::string* why);
// Starts command in the host's shell (POSIX: /bin/sh -c; Windows: cmd.exe /C of the system
// directory) with the strings of env, in a process group of its own, its standard input reading
// what *input is given: 0, or an errno value with *why.
int startPrinterCommand(const std::string& command, const Environment& env,
                        std::unique_ptr<PrinterOutput>* input,
                        std::unique_ptr<PrinterCommand>* running, std::string* why);

}  // namespace kvr7
