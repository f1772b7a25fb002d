#include "link/link_startup.h"

namespace kvr7 {

namespace {

void waitSteps(Link& link, std::uint32_t ms) {
  for (std::uint32_t i = 0; i < ms; ++i) link.pc.clock().waitMs(1);
}

}  // namespace

int startLink(Link& link, bool useSecondPort, const Environment& env, std::uint32_t baudRate) {
  const int portNumber = choosePortNumber(useSecondPort, env);
  link.port.baseAddress = portBaseAddress(portNumber);
  openSerialPort(link, portNumber, baudRate);
  flushInput(link);
  return portNumber;
}

// The programmer must already listen at the chosen speed: nothing is negotiated here.
ResultCode greetProgrammer(Link& link, std::string& romVersion, DeviceStatusFields& status,
                           OutputStream& console) {
  const LinkProfile& profile = link.profile;
  waitSteps(link, profile.greetingPauseMs);
  flushInput(link);
  if (profile.greetingShowsWait) console.write("WAIT\r");
  ResultCode r = programmerOnline(link);
  if (r != result::kOk) return r;
  r = readRomVersion(link, romVersion);
  if (r != result::kOk) return r;
  r = readDeviceStatus(link, status);
  return profile.greetingReportsStatusRead ? r : result::kOk;
}

void shutdownLink(Link& link) {
  flushInput(link);
  setProgrammerBaud(link);  // a missing answer is no error on the way out
  programmerOffline(link);
}

}  // namespace kvr7
