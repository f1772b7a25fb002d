// A stand-in window engine for the client's own tests: installed at a vector with the signature,
// it records every call with its block exactly as the client filled it, keeps the last text put
// at each place, hands out six entry points and plays key codes from a script.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/far_memory.h"
#include "platform/pc/interrupts.h"

namespace kvr7::testing {

struct RecordedCall {
  std::uint16_t code = 0;
  std::array<std::uint16_t, 16> word{};  // word[n] = argument word n (word[0] unused)
  FarPtr a, b, c, d;
  std::string textB;  // the text B pointed to, when it held one
};

struct EntryCall {
  int entry = 0;
  std::vector<std::uint16_t> args;
};

class RecordingEngine {
 public:
  RecordingEngine(InterruptVectorTable& vectors, FarMemory& memory, std::uint8_t number = 0xF4,
                  bool withSignature = true)
      : memory_(memory) {
    code_ = {0xEB, 0x06, 0x90, 'W', 'E', 'N', 'G', 'I', 'N', 0xCF, 0, 0, 0, 0, 0, 0};
    if (!withSignature) code_[5] = 'X';
    const FarPtr at = memory.map(code_.data(), code_.size());
    vectors.set(number, {at, [this](Registers& r) { handle(r); }});
    for (int n = 0; n < 6; ++n) {
      entries_[static_cast<std::size_t>(n)] =
          memory.mapProcedure([this, n](std::span<const std::uint16_t> args) {
            return entry(n, std::vector<std::uint16_t>(args.begin(), args.end()));
          });
    }
    flagsAt_ = memory.map(&flags, sizeof flags);
  }
  ~RecordingEngine() {
    memory_.unmap(code_.data());
    memory_.unmap(&flags);
  }

  std::vector<RecordedCall> calls;
  std::vector<EntryCall> entryCalls;
  std::deque<std::uint16_t> keys;        // what entry 3 returns when told to wait
  std::deque<std::uint16_t> typedAhead;  // what it returns without waiting
  std::uint16_t flags = 0;               // the flag word handed out by entry 1
  std::uint16_t nextResult = 0;
  // Last text put at (window, row, column) with its attribute.
  std::map<std::array<int, 3>, std::pair<std::string, std::uint8_t>> texts;
  std::map<std::pair<int, int>, std::string> rows;  // what getText answers for (window, row)

  std::size_t count(std::uint16_t code) const {
    std::size_t n = 0;
    for (const auto& c : calls) n += c.code == code ? 1 : 0;
    return n;
  }
  const RecordedCall& last(std::uint16_t code) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->code == code) return *it;
    }
    throw std::runtime_error("no such call");
  }

 private:
  static std::uint16_t word(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
  static FarPtr pointer(const std::uint8_t* p) { return {word(p), word(p + 2)}; }

  void handle(Registers& r) {
    std::uint8_t* block = memory_.resolve(FarPtr{r.bx, r.es}, 52);
    if (block == nullptr) throw std::runtime_error("block not mapped");
    RecordedCall call;
    call.code = r.ax;
    for (int n = 1; n <= 15; ++n) call.word[static_cast<std::size_t>(n)] = word(block + 2 * n);
    call.a = pointer(block + 0x20);
    call.b = pointer(block + 0x24);
    call.c = pointer(block + 0x28);
    call.d = pointer(block + 0x2C);
    if (!call.b.isNull() && call.code != 0x0116 && call.code != 0x0117 && call.code != 0x0301) {
      if (const std::uint8_t* t = memory_.resolve(call.b, 1)) {
        call.textB = reinterpret_cast<const char*>(t);
      }
    }
    if (call.code == 0x0403) {
      std::uint8_t* table = memory_.resolve(call.a, 24);
      for (std::size_t n = 0; n < 6; ++n) {
        const FarPtr e = entries_[n];
        table[4 * n] = static_cast<std::uint8_t>(e.offset & 0xFF);
        table[4 * n + 1] = static_cast<std::uint8_t>(e.offset >> 8);
        table[4 * n + 2] = static_cast<std::uint8_t>(e.segment & 0xFF);
        table[4 * n + 3] = static_cast<std::uint8_t>(e.segment >> 8);
      }
    }
    if (call.code == 0x010B) {
      texts[{call.word[1], call.word[2], call.word[3]}] = {call.textB,
                                                           static_cast<std::uint8_t>(call.word[4])};
    }
    if (call.code == 0x0116 || call.code == 0x0117) {
      const std::string row = rows[{call.word[1], call.word[2]}];
      std::uint8_t* out = memory_.resolve(call.b, row.size() + 1);
      if (out != nullptr) std::memcpy(out, row.c_str(), row.size() + 1);
    }
    block[0] = static_cast<std::uint8_t>(nextResult & 0xFF);
    block[1] = static_cast<std::uint8_t>(nextResult >> 8);
    calls.push_back(std::move(call));
  }

  std::uint16_t entry(int n, std::vector<std::uint16_t> args) {
    entryCalls.push_back({n, args});
    if (n == 1 && args.size() == 3) {
      std::uint8_t* var = memory_.resolve(FarPtr{args[1], args[2]}, 4);
      if (var != nullptr) {
        var[0] = static_cast<std::uint8_t>(flagsAt_.offset & 0xFF);
        var[1] = static_cast<std::uint8_t>(flagsAt_.offset >> 8);
        var[2] = static_cast<std::uint8_t>(flagsAt_.segment & 0xFF);
        var[3] = static_cast<std::uint8_t>(flagsAt_.segment >> 8);
      }
    }
    if (n == 3) {
      const bool wait = args.size() == 3 && args[2] == 0;
      std::deque<std::uint16_t>& from = wait ? keys : typedAhead;
      if (from.empty()) {
        if (wait) throw std::runtime_error("key script exhausted");
        return 0;
      }
      const std::uint16_t key = from.front();
      from.pop_front();
      return key;
    }
    return 0;
  }

  FarMemory& memory_;
  std::array<std::uint8_t, 16> code_{};
  std::array<FarPtr, 6> entries_{};
  FarPtr flagsAt_;
};

}  // namespace kvr7::testing
