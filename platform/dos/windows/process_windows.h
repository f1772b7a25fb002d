// Starting a host program for the DOS services on Windows (the command interpreter, a printer
// command): on the program's own console, with the program's environment strings, and handed no
// handle of the program's but the three standard ones it is given.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/base/environment.h"

namespace kvr7 {

// cmd.exe in the system directory ("C:\Windows\System32\cmd.exe").
std::string systemShell();

// The command line that has shell run line as it is: `"SHELL" /C "LINE"`.  cmd.exe takes the
// text between the first and the last quote after /C as the command, so quotes of the line's
// own ("C:\Program Files\x.exe" "a b") stay as they are.
std::wstring shellCommandLine(std::string_view shell, std::string_view line);

// What the started program gets as its standard input, output and error.
struct StandardHandles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};
// The program's own standard handles.
StandardHandles ownStandardHandles();

// Starts program (a path; "" to let the system find the first word of commandLine) with
// commandLine, the strings of env and the handles (made inheritable; no other handle is passed
// on), adding flags to CreateProcessW's.  0 with *started (whose handles the caller closes), or
// the Windows error.
DWORD startProcess(const std::string& program, const std::wstring& commandLine,
                   const Environment& env, const StandardHandles& handles, DWORD flags,
                   PROCESS_INFORMATION* started);

}  // namespace kvr7
