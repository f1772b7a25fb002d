// A resident engine installed through the command interpreter, and a small caller that raises its
// interrupt with a parameter block exactly as a client program does.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/headless_renderer.h"
#include "engine/resident.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/clock/clock.h"
#include "platform/dos/command_interpreter.h"
#include "platform/pc/far_memory.h"
#include "platform/pc/interrupts.h"
#include "platform/terminal/console.h"

namespace kvr7::test {

// Parameters of one call. Only one target can go into pointer B: call() takes bufferB before
// labelsB, and labelsB before the text b.
struct Args {
  std::array<std::uint16_t, 16> w{};  // w[1] to w[15]
  std::string a, b;                   // texts for pointers A and B (CP932); empty: null
  bool bufferB = false;               // B points at the caller's receive buffer instead
  bool tableA = false;                // A points at the caller's entry table
  bool labelsB = false;               // B points at the caller's label table
};

// SetUp() only maps the caller's memory, so a test can still change the environment or swap
// services before install(). After that, open() must succeed before windows can be opened or
// entries called.
class EngineFixture : public ::testing::Test {
 protected:
  // Both members are built on others, so normal must stay declared above console and env above
  // interpreter.
  EngineFixture() : console(normal), interpreter(env) {}

  void SetUp() override {
    blockAddress = memory.map(block.data(), block.size());
    bufferAddress = memory.map(buffer.data(), buffer.size());
    textAddress = memory.map(text.data(), text.size());
    entriesAddress = memory.map(entries.data(), entries.size());
    labelsAddress = memory.map(labels.data(), labels.size());
    variableAddress = memory.map(variable.data(), variable.size());
    labelTextAddress = memory.map(labelTexts.data(), labelTexts.size());
  }

  void install() {
    // A repeated install builds the new engine before the assignment destroys the old one. The
    // command has to be registered again because *resident is then a different object.
    resident = std::make_unique<ResidentEngine>(
        EngineServices{vectors, memory, renderer, clock, renderer, &console, env, messages});
    registerEngineCommands(interpreter, *resident);
    ASSERT_EQ(interpreter.run("we"), 0);
  }

  // Finds the engine the way a client does: the vector's code must carry the signature.
  bool signatureAt(std::uint8_t number) const {
    // Three bytes ahead of the signature plus its six letters make nine. A null result counts as
    // no signature.
    const std::uint8_t* code = memory.resolve(vectors.get(number).address, 9);
    return code != nullptr &&
           std::string_view(reinterpret_cast<const char*>(code + 3), 6) == "WENGIN";
  }

  std::uint16_t call(std::uint16_t code, const Args& args = {}) {
    // Clearing the block makes the pointers that are not set below null and keeps nothing from the
    // previous call.
    block.fill(0);
    // Word n lies at byte 2n, so w[1] goes to 2 and w[15] to 30. w[0] is not sent because bytes 0
    // and 1 take the result.
    for (int n = 1; n <= 15; ++n) putWord(2 * n, args.w[n]);
    // The zeros also end the text copied in below, which must therefore stay under 256 bytes.
    text.fill(0);
    if (args.tableA) putPointer(0x20, entriesAddress);
    if (args.bufferB) {
      // A filler other than zero, so neither an old row nor a ready-made terminator can pass for
      // the engine's output.
      buffer.fill(0x55);
      putPointer(0x24, bufferAddress);
    } else if (args.labelsB) {
      putPointer(0x24, labelsAddress);
    } else if (!args.b.empty()) {
      std::copy(args.b.begin(), args.b.end(), text.begin());
      putPointer(0x24, textAddress);
    }
    Registers r;
    r.ax = code;
    r.bx = blockAddress.offset;
    r.es = blockAddress.segment;
    // The number is asked of the engine because the environment can move it away from the default.
    EXPECT_TRUE(vectors.raise(resident->interruptNumber(), r));
    return static_cast<std::uint16_t>(block[0] | (block[1] << 8));
  }

  void open() {
    ASSERT_EQ(call(0x0000), 0);
    Args a;
    a.tableA = true;
    ASSERT_EQ(call(0x0403, a), 0);
  }

  // left and top name the first text cell; the frame lies one cell outside. For 11 rows from row 1
  // the bottom frame is at row 12, hence top + rows. The title must already be CP932. Returns the
  // window number, or 0xFFFF when refused.
  std::uint16_t openWindow(int kind, int left, int top, int rows, int columns,
                           std::string title = {}, std::uint16_t colourWord = 0x12C) {
    Args a;
    a.w[1] = static_cast<std::uint16_t>(kind);
    a.w[2] = static_cast<std::uint16_t>(top);
    a.w[3] = static_cast<std::uint16_t>(left);
    a.w[4] = static_cast<std::uint16_t>(top + rows);
    a.w[5] = static_cast<std::uint16_t>(left + columns);
    a.w[6] = static_cast<std::uint16_t>(rows);
    a.w[7] = static_cast<std::uint16_t>(columns);
    // The default 0x12C splits into 2 and 0xC, and its bit 0x100 selects 1 as the text attribute
    // rather than 0xE1.
    a.w[9] = (colourWord >> 4) & 0xF;
    a.w[10] = colourWord & 0xF;
    a.w[11] = (colourWord & 0x100) ? 1 : 0xE1;
    a.w[13] = 10;
    a.b = std::move(title);
    return call(0x0002, a);
  }

  // Takes UTF-8 and converts it, so text read back by getText() must not be passed through here
  // again.
  std::uint16_t putText(int window, int row, int column, std::string_view utf8,
                        std::uint8_t attr = 0xE1) {
    Args a;
    a.w[1] = static_cast<std::uint16_t>(window);
    a.w[2] = static_cast<std::uint16_t>(row);
    a.w[3] = static_cast<std::uint16_t>(column);
    a.w[4] = attr;
    a.b = sjis(utf8);
    return call(0x010B, a);
  }

  // The row's text (CP932) as the engine writes it into the caller's buffer.
  std::string getText(int window, int row) {
    Args a;
    a.w[1] = static_cast<std::uint16_t>(window);
    a.w[2] = static_cast<std::uint16_t>(row);
    a.bufferB = true;
    EXPECT_EQ(call(0x0116, a), 0);
    return std::string(reinterpret_cast<const char*>(buffer.data()));
  }

  std::string getTextRange(int window, int row, int first, int last) {
    Args a;
    a.w[1] = static_cast<std::uint16_t>(window);
    a.w[2] = static_cast<std::uint16_t>(row);
    a.w[3] = static_cast<std::uint16_t>(first);
    a.w[4] = static_cast<std::uint16_t>(last);
    a.bufferB = true;
    EXPECT_EQ(call(0x0117, a), 0);
    return std::string(reinterpret_cast<const char*>(buffer.data()));
  }

  std::uint16_t simple(std::uint16_t code, int w1, int w2 = 0, int w3 = 0) {
    Args a;
    a.w[1] = static_cast<std::uint16_t>(w1);
    a.w[2] = static_cast<std::uint16_t>(w2);
    a.w[3] = static_cast<std::uint16_t>(w3);
    return call(code, a);
  }

  FarPtr entry(int n) const {
    // An entry is four bytes, offset before segment, low byte first; n runs from 0 to 5.
    const auto* e = entries.data() + 4 * n;
    return {static_cast<std::uint16_t>(e[0] | (e[1] << 8)),
            static_cast<std::uint16_t>(e[2] | (e[3] << 8))};
  }

  std::uint16_t callEntry(int n, std::vector<std::uint16_t> args) {
    return memory.callFar(entry(n), args);
  }

  // count screen columns of a row from column first on, as UTF-8.
  std::string screenText(int r, int first, int count) const {
    return renderer.image().utf8Text(r, first, first + count - 1);
  }

  // Screen row as UTF-8, trailing blanks removed.
  std::string screenRow(int r) const {
    std::string s = renderer.row(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  VirtualClock clock;
  InterruptVectorTable vectors;
  FarMemory memory;
  HeadlessRenderer renderer;
  FakeEnvironment env;
  CapturedOutputStream normal;
  RedirectableOutputStream console;
  CapturedOutputStream messages;
  CommandInterpreter interpreter;
  // Declared below the services it is given, so it is destroyed before them.
  std::unique_ptr<ResidentEngine> resident;

  std::array<std::uint8_t, 52> block{};
  std::array<std::uint8_t, 256> buffer{};
  std::array<char, 256> text{};
  std::array<std::uint8_t, 24> entries{};
  // Ten label records of ten bytes; labelTexts has eight bytes for each of their texts.
  std::array<std::uint8_t, 100> labels{};
  std::array<std::uint8_t, 4> variable{};
  std::array<char, 80> labelTexts{};
  FarPtr blockAddress, bufferAddress, textAddress, entriesAddress, labelsAddress, variableAddress,
      labelTextAddress;

 private:
  // Stores the low byte first whatever the host's byte order: 0x1234 becomes 0x34, 0x12.
  void putWord(std::size_t offset, std::uint16_t v) {
    block[offset] = static_cast<std::uint8_t>(v & 0xFF);
    block[offset + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void putPointer(std::size_t offset, FarPtr p) {
    putWord(offset, p.offset);
    putWord(offset + 2, p.segment);
  }
};

}  // namespace kvr7::test
