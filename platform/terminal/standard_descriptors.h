// Standard input, output and error that are open before a program opens anything.
#pragma once

#include <cstddef>

namespace kvr7 {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (reading for 0, writing for 1
// and 2), so that no line, file or trace opened later can take the number of a standard stream
// and receive the program's own output.  Called first in main.  False when one stays closed.
bool ensureStandardDescriptors();

// The numbers of standard input, output and error.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Whether descriptor fd is a terminal.
bool isTerminal(int fd);
// The program's controlling terminal opened for writing (not made the controlling terminal, not
// inherited by commands), or -1 with errno set when there is none.
int openTerminalForWriting();
// Closes a descriptor the program opened.
void closeDescriptor(int fd);
// The width in columns of the terminal on descriptor fd (80 when it does not say).
std::size_t terminalColumns(int fd);

}  // namespace kvr7
