// Everything the kvr7 frame and its screens work with for the whole run: the link, the screen
// toolkit, the streams, DOS, the programmer setup records, the report of the last operation,
// the disk error flag and what the program's main supplies from the terminal.  The main owns one
// Frame; tests build fresh ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos.h"
#include "platform/dos/printer.h"
#include "platform/terminal/console.h"
#include "screen/device_setup.h"
#include "screen/toolkit.h"

namespace kvr7 {

// The last device operation's report, shown by the result box.
struct OperationReport {
  std::uint16_t sumValid = 0;  // shown once by showResult, then cleared
  std::uint32_t errorAddress = 0;
  std::uint16_t bufferDatum = 0;
  std::uint16_t deviceDatum = 0;
  std::uint16_t sum = 0;
};

// The drives (at most 2 characters) and directories (at most 79) of the load and save dialogs.
struct DialogDirectories {
  std::string loadDrive, loadDirectory;
  std::string saveDrive, saveDirectory;
};

struct ConsoleCursor {
  std::uint16_t column = 0, row = 0;
};

// What the terminal around the engine offers; each may be left empty where there is nothing to
// do (tests, a terminal without the feature).
struct TerminalHooks {
  std::function<ConsoleCursor()> consoleCursor;          // where the console cursor is
  std::function<void(ConsoleCursor)> moveConsoleCursor;  // put it back
  std::function<void()> clearConsole;                    // clear the console screen
  std::function<void()> releaseTerminal;                 // before the DOS command interpreter
  std::function<void()> retakeTerminal;                  // after it
  std::function<bool()> quitRequested;  // true once: the program is asked to end (as F10 does)
  std::function<void()> tone;           // sounds one beep (the frame waits out its length)
  // English rows for the result box of a communication error when the line has gone (what
  // happened, what is tried next), none when it works or no English is wanted.
  std::function<std::vector<std::string>()> lineNotice;
};

struct Frame {
  Frame(Link& linkRef, Screen& screenRef, Console& consoleRef, Dos& dosRef,
        CommandInterpreter& shellRef)
      : link(linkRef), screen(screenRef), console(consoleRef), dos(dosRef), shell(shellRef) {}

  Link& link;
  Screen& screen;
  Console& console;
  Dos& dos;
  CommandInterpreter& shell;
  TerminalHooks terminal;
  Printer* printer = nullptr;  // LPT1 through the BIOS services; none: off line

  SelectedDevice device;
  BufferSettings buffer;
  OperationReport report;
  std::uint16_t diskErrorFlag = 0;  // set by the critical-error handler, cleared by file code
  std::string romVersion;           // from VR at start-up
  DialogDirectories directories;
  ConsoleCursor savedCursor;  // where the console cursor was when the engine was opened
};

// One key from the keyboard (DOS semantics: an extended key is 0, then its scan code), waiting
// for it through the clock.
int readKeyByte(Frame& frame);
// Reads and drops every key that is waiting.
void dropWaitingKeys(Frame& frame);

}  // namespace kvr7
