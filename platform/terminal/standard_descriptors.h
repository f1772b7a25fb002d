// Standard input, output and error that are open before a program opens anything.
#pragma once

namespace kvr7 {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (reading for 0, writing for 1
// and 2), so that no line, file or trace opened later can take the number of a standard stream
// and receive the program's own output.  Called first in main.  False when one stays closed.
bool ensureStandardDescriptors();

}  // namespace kvr7
