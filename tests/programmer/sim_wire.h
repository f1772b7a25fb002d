// A PC's view of the simulated programmer for tests: bytes on a SimLine on a virtual clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "programmer/sim_line.h"

namespace kvr7::test {

class SimWire {
 public:
  explicit SimWire(SimOptions options = {}) : line(clock, std::move(options)) {
    line.setBaud(9600);
    line.setModemControl(true, true);
  }

  void send(std::string_view bytes) {
    for (const char c : bytes) line.writeByte(static_cast<std::uint8_t>(c));
  }
  // Lets ms milliseconds pass, collecting every byte that arrives.
  std::string collect(std::uint32_t ms) {
    std::string got;
    for (std::uint32_t i = 0; i <= ms; ++i) {
      for (int b; (b = line.readByte()) >= 0;) got.push_back(static_cast<char>(b));
      if (i < ms) clock.advanceUs(1000);
    }
    return got;
  }
  // The next answer line without its CR LF, if one comes within ms milliseconds.
  std::optional<std::string> answer(std::uint32_t ms = 50) {
    for (std::uint32_t i = 0; i <= ms; ++i) {
      for (int b; (b = line.readByte()) >= 0;) {
        if (b == '\n') {
          std::string done;
          done.swap(pending_);
          if (!done.empty() && done.back() == '\r') done.pop_back();
          return done;
        }
        pending_.push_back(static_cast<char>(b));
      }
      if (i < ms) clock.advanceUs(1000);
    }
    return std::nullopt;
  }
  // Sends a command line and returns its answer, or "<none>".
  std::string ask(std::string_view command, std::uint32_t ms = 50) {
    send(std::string(command) + "\r\n");
    return answer(ms).value_or("<none>");
  }
  sim::Programmer& programmer() { return line.programmer(); }

  VirtualClock clock;
  SimLine line;

 private:
  std::string pending_;
};

inline SimOptions simOptions(std::string_view text) {
  SimOptions options;
  std::string error;
  if (!parseSimOptions(text, options, error)) options.romVersion = "bad options: " + error;
  return options;
}

}  // namespace kvr7::test
