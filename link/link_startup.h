// Bringing the link up and down in each program's order.
#pragma once

#include <cstdint>
#include <string>

#include "link/command_set.h"
#include "platform/base/environment.h"
#include "platform/terminal/console.h"

namespace kvr7 {

// baseAddress from the chosen port, openSerialPort at the start rate, flushInput.  Returns the
// port number chosen.
int startLink(Link& link, bool useSecondPort, const Environment& env, std::uint32_t baudRate);

// kvr7: 200 ms, flushInput, ON, VR, device status (its result not looked at).
// kvr7c: 300 ms, flushInput, "WAIT\r" on the console, ON, VR, device status (its result counts).
ResultCode greetProgrammer(Link& link, std::string& romVersion, DeviceStatusFields& status,
                           OutputStream& console);

// kvr7 on quitting: flushInput, BP9600 (answer read, not looked at), OF.
void shutdownLink(Link& link);

}  // namespace kvr7
