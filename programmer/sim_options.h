// How the simulated programmer is set up: the device at power-up, its ROM version, its line speed,
// how long its operations take and which faults it shows.  Written as text in KVR7_SIM and in
// kvr7sim's --sim option, for example
//   device=27C256,rom=1.20,timing=instant,fault=silence@5,seed=7
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvr7 {

enum class SimTiming {
  Instant,    // operations and bytes take no time
  Realistic,  // device operations take their time, bytes go at the line speed
};

enum class SimFaultKind {
  Silence,   // the command is lost: no effect, no answer
  Status,    // the command is answered by the status digits of the fault's argument alone
  Garbage,   // the command is carried out, its first answer line is replaced by random bytes
  Slow,      // the first answer line of the command comes the argument's milliseconds late
  Checksum,  // counts the records of text loads instead: that record is a checksum error
  Power,     // the programmer is switched off for the argument's milliseconds, then on again
};

struct SimFault {
  SimFaultKind kind = SimFaultKind::Silence;
  std::uint32_t nth = 0;      // the n-th command (or record), counted from 1; 0: by chance
  std::uint32_t percent = 0;  // chance per command (or record) when nth is 0
  std::uint32_t argument = 0;
};

// The longest version text: its VR answer "00:<rom>" with CR LF fills an answer line of 20
// bytes, the most a PC's link takes for an answer.
inline constexpr std::size_t kRomVersionMax = 15;

struct SimOptions {
  std::string device = "27C256";  // selected and in the socket at power-up; empty: none
  std::string romVersion = "1.20";
  SimTiming timing = SimTiming::Instant;
  std::uint32_t baud = 9600;    // the programmer's line speed at power-up
  std::uint32_t seed = 1;       // for faults by chance and garbage bytes
  std::uint32_t uvEraseMs = 0;  // UV exposure that erases an EPROM; 0: by timing
  std::vector<SimFault> faults;
};

// Parses "key=value,key=value".  False with a message naming the option on an unknown key or a
// bad value; out is then unchanged.
bool parseSimOptions(std::string_view text, SimOptions& out, std::string& error);

}  // namespace kvr7
