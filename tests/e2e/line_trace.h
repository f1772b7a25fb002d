// Reading a line's trace (KVR7_TRACE) in end-to-end tests: when each byte crossed the line.
#pragma once

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_contents.h"

namespace kvr7::e2e {

using TraceClock = std::chrono::steady_clock;

inline std::string traceText(const std::filesystem::path& trace) {
  return support::readFile(trace);
}

// One line of the trace: its time (seconds since the trace began) and its text.
struct TraceLine {
  double seconds = 0;
  std::string text;
};

inline std::vector<TraceLine> traceLines(const std::filesystem::path& trace) {
  std::vector<TraceLine> lines;
  std::istringstream in(traceText(trace));
  std::string line;
  while (std::getline(in, line)) {
    double seconds = 0;
    if (line.size() > 1 && line[0] == '+' && std::sscanf(line.c_str() + 1, "%lf", &seconds) == 1) {
      lines.push_back({seconds, line});
    }
  }
  return lines;
}

// The time of the n-th trace line (from 1) that holds text; negative when there is none.
inline double traceTime(const std::filesystem::path& trace, const std::string& text, int n = 1) {
  for (const TraceLine& line : traceLines(trace)) {
    if (line.text.find(text) != std::string::npos && --n == 0) return line.seconds;
  }
  return -1;
}

// The time of the trace line at which the bytes the PC received first hold `bytes` (from the
// n-th "PC<" line on); negative when they never do. A reply may come apart over several reads at
// any byte, so the received bytes are joined before they are searched.
inline double receivedTime(const std::filesystem::path& trace, const std::string& bytes,
                           int fromLine = 1) {
  std::string received;
  int seen = 0;
  for (const TraceLine& line : traceLines(trace)) {
    const std::size_t at = line.text.find("PC< ");
    if (at == std::string::npos || ++seen < fromLine) continue;
    std::istringstream hex(line.text.substr(at + 4, 48));
    unsigned byte = 0;
    while (hex >> std::hex >> byte) received.push_back(static_cast<char>(byte));
    if (received.find(bytes) != std::string::npos) return line.seconds;
  }
  return -1;
}

// Waits until the trace holds the n-th line with text: its trace time and when it was seen.
struct TraceMark {
  double seconds = -1;
  TraceClock::time_point seenAt;
};
inline TraceMark waitForTrace(const std::filesystem::path& trace, const std::string& text,
                              int n = 1, int timeoutMs = 20'000) {
  const auto deadline = TraceClock::now() + std::chrono::milliseconds(timeoutMs);
  while (TraceClock::now() < deadline) {
    const double t = traceTime(trace, text, n);
    if (t >= 0) return {t, TraceClock::now()};
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {};
}

// The bytes that a line trace's text shows the PC sending: the hexadecimal columns of its "PC>"
// lines.
inline std::string tracedSentBytes(const std::string& trace) {
  std::istringstream lines(trace);
  std::string bytes;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string time, direction, word;
    if (!(words >> time >> direction) || direction != "PC>") continue;
    while (words >> word && word.size() == 2 &&
           std::isxdigit(static_cast<unsigned char>(word[0])) &&
           std::isxdigit(static_cast<unsigned char>(word[1]))) {
      bytes.push_back(static_cast<char>(std::stoi(word, nullptr, 16)));
    }
  }
  return bytes;
}

inline double secondsBetween(TraceClock::time_point from, TraceClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace kvr7::e2e
