// The client side of the resident window engine: how kvr7 finds it, the one dispatcher that
// raises its software interrupt with a 52-byte parameter block, one stub per function code, the
// six direct entry points the engine hands out, and readKey built on them.
//
// The program never draws by itself; every window, text, cursor and line-editor key goes through
// here.  The engine is found through the interrupt vector alone (the vector's code carries the
// signature "WENGIN" at offsets 3 to 8), so nothing in this file knows how the engine is built:
// the codes and offsets both sides agree on come from engine/engine_interface.h, a header of
// numbers only, and this folder does not link the engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/engine_interface.h"
#include "platform/base/environment.h"
#include "platform/pc/far_memory.h"
#include "platform/pc/interrupts.h"

namespace kvr7 {

// The result word of every call while the engine is absent (-1000).
inline constexpr std::uint16_t kEngineAbsentResult = 0xFC18;
inline constexpr std::size_t kKeyBufferSize = 200;
// Texts to and from the engine pass through one buffer of the client (254 characters of a help
// line and the terminator fit).
inline constexpr std::size_t kEngineTextSize = 256;

// The one parameter block shared by all calls (calls never nest): little-endian 16-bit words,
// far pointers stored offset first, then segment.
struct ParamBlock {
  std::array<std::uint8_t, kParamBlockSize> bytes{};

  void clear() { bytes.fill(0); }
  // Argument word n (1 to 15) at offset 2n.
  void setWord(int n, std::uint16_t value);
  void setPointer(std::size_t offset, FarPtr p);
  std::uint16_t result() const;
  void setResult(std::uint16_t value);
};

// The six far entry points, filled by the engine on function 0x0403 (offset, segment each).
struct EngineEntries {
  std::array<std::uint8_t, kEngineEntryCount * 4> bytes{};
  FarPtr entry(std::size_t n) const;
};

// One label of the key-label line (F1 to F10): six characters, or blank.
struct KeyLabel {
  std::string text;  // CP932; empty: a key with a blank label
};

// Everything the client keeps for the run.  Its buffers are mapped into far memory when it is
// made, so it is neither copied nor moved.
struct EngineClient {
  EngineClient(InterruptVectorTable& vectors, FarMemory& memory, const Environment& env);
  ~EngineClient();
  EngineClient(const EngineClient&) = delete;
  EngineClient& operator=(const EngineClient&) = delete;

  InterruptVectorTable& vectors;
  FarMemory& memory;
  const Environment& env;

  std::uint8_t interruptNumber = kDefaultEngineInterrupt;
  bool firstCall = true;
  bool absent = false;

  ParamBlock block;
  EngineEntries entries;
  std::array<char, kEngineTextSize> text{};
  std::array<std::uint8_t, kKeyBufferSize> keyBuffer{};
  std::array<std::uint8_t, 4> flagWordAddress{};  // receives the far address from entry 1
  // The key-label table: 10 entries of 10 bytes, and the texts they point to.
  std::array<std::uint8_t, 100> labelTable{};
  std::array<std::array<char, 8>, 10> labelTexts{};

  FarPtr blockAddress, entriesAddress, textAddress, keyBufferAddress, flagWordVariable,
      labelTableAddress;
  std::array<FarPtr, 10> labelTextAddresses{};
};

// True when the handler code at the vector holds "WENGIN" at offsets 3 to 8.
bool engineSignaturePresent(const InterruptVectorTable& vectors, const FarMemory& memory,
                            std::uint8_t number);
// The first-call step: choose the interrupt and check the signature, once per run.
void locateEngine(EngineClient& client);
// Locates the engine if not yet done; true when it is absent for the run.
bool engineAbsent(EngineClient& client);

// Raises the engine's interrupt with code in AX and the block's address in ES:BX; the block's
// result word.  Absent engine: -1000 and no interrupt.
std::uint16_t engineCall(EngineClient& client, std::uint16_t code);

// The stubs: each clears the block, stores its arguments and calls the engine.
std::uint16_t engineOpen(EngineClient& client);
std::uint16_t engineGetEntries(EngineClient& client);
std::uint16_t engineClose(EngineClient& client);

struct WindowDescription {
  std::uint16_t kind = 0;  // 0 plain, 12 list window
  std::string_view title;  // CP932; empty: no title
  std::uint16_t left = 0, top = 0, rows = 0, columns = 0;
  std::uint16_t colourWord = 0;
};
std::uint16_t engineOpenWindow(EngineClient& client, const WindowDescription& window);
std::uint16_t engineCloseWindow(EngineClient& client, std::uint16_t window);
std::uint16_t enginePutText(EngineClient& client, std::uint16_t window, std::uint16_t row,
                            std::uint16_t column, std::uint8_t attribute, std::string_view text);
// The text of a row, or of columns first to last (both included).
std::string engineGetText(EngineClient& client, std::uint16_t window, std::uint16_t row);
std::string engineGetTextRange(EngineClient& client, std::uint16_t window, std::uint16_t row,
                               std::uint16_t firstColumn, std::uint16_t lastColumn);
// code 0x0118 (text up) or 0x0119 (text down), with 0 and 1.
std::uint16_t engineScroll(EngineClient& client, std::uint16_t code, std::uint16_t window);
std::uint16_t engineClearWindow(EngineClient& client, std::uint16_t window);
std::uint16_t engineShowCursor(EngineClient& client, std::uint16_t window);
// The key-label line of the buffer editor: create (row 23) -> handle, set labels, show.
std::uint16_t engineCreateKeyLabels(EngineClient& client);
std::uint16_t engineSetKeyLabels(EngineClient& client, std::uint16_t handle,
                                 const std::array<KeyLabel, 10>& labels);
std::uint16_t engineShowKeyLabels(EngineClient& client, std::uint16_t handle);

// The direct entry points (do nothing and give 0 while the table is unfilled).  They are far
// procedures called with 16-bit arguments, first argument first; a far address passed as an
// argument takes two words, its offset and then its segment:
//   entry 0 (window, character, attribute)      entry 1 (window, offset, segment of a 4-byte
//   entry 2 (window)                                     variable that receives a far address)
//   entry 3 (offset, segment of the key buffer, mode)    entry 4 (window, row, column)
void entryPutCharAtCursor(EngineClient& client, std::uint16_t window, std::uint8_t character,
                          std::uint8_t attribute);
// The window's 16-bit flag word read through entry 1; 0 when the engine gave no valid address.
std::uint16_t entryWindowFlags(EngineClient& client, std::uint16_t window);
void entrySetKeyWindow(EngineClient& client, std::uint16_t window);
std::uint16_t entryGetKey(EngineClient& client, std::uint16_t mode);
void entrySetCursor(EngineClient& client, std::uint16_t window, std::uint16_t row,
                    std::uint16_t column);

// A key through the engine: a waiting key at once, else make the window the key window when its
// flag word says it is not, and wait.
std::uint16_t readKey(EngineClient& client, std::uint16_t window);

}  // namespace kvr7
