/*
 * Talks to the resident engine in two ways. The stubs fill the shared parameter block and raise
 * the software interrupt, while the entry functions call far addresses that the engine has written
 * into the client's table. Both rely on the far addresses mapped when the client is made. The
 * first interrupt call settles whether the engine is there, and that answer holds for the run.
 * engineGetEntries has to succeed before the entry functions and readKey can do anything. Block,
 * text buffer and label table are reused, so a result must be taken before the next call.
 */
#include "screen/engine_client.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <span>

namespace kvr7 {

namespace {

// Copies a text into the client's text buffer (cut to fit, zero-terminated) and returns its
// address for the block.
FarPtr stageText(EngineClient& client, std::string_view text) {
  // One byte is kept for the terminator: of a 300-byte text, the first 255 bytes are stored. Each
  // call overwrites the text staged before it.
  const std::size_t n = std::min(text.size(), client.text.size() - 1);
  std::memcpy(client.text.data(), text.data(), n);
  client.text[n] = '\0';
  return client.textAddress;
}

std::string stagedText(const EngineClient& client) {
  // Stops at the first zero, or takes the whole buffer when there is none.
  const auto* end = std::find(client.text.begin(), client.text.end(), '\0');
  return std::string(client.text.begin(), end);
}

// Low byte first, whatever the host's own byte order: 0xFC18 is stored as 0x18, 0xFC.
void putWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t getWord(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

void putFarPtr(std::uint8_t* at, FarPtr p) {
  putWord(at, p.offset);
  putWord(at + 2, p.segment);
}

FarPtr getFarPtr(const std::uint8_t* at) {
  return FarPtr{getWord(at), getWord(at + 2)};
}

std::uint16_t callEntry(EngineClient& client, std::size_t n,
                        std::initializer_list<std::uint16_t> args) {
  const FarPtr entry = client.entries.entry(n);
  // The table starts as zeros, so an entry the engine has not filled reads as null and is never
  // called; the caller gets 0.
  if (entry.isNull()) return 0;
  return client.memory.callFar(entry, std::span<const std::uint16_t>(args.begin(), args.size()));
}

}  // namespace

void ParamBlock::setWord(int n, std::uint16_t value) {
  // Word 0 and words past the last are dropped without a report, so a wrong index cannot write
  // over other fields or beyond the block.
  if (n < 1 || n > kBlockLastWord) return;
  putWord(bytes.data() + blockWordOffset(n), value);
}

void ParamBlock::setPointer(std::size_t offset, FarPtr p) {
  // All four bytes of the pointer must fit in the block, otherwise nothing is stored.
  if (offset + 4 > bytes.size()) return;
  putFarPtr(bytes.data() + offset, p);
}

std::uint16_t ParamBlock::result() const {
  return getWord(bytes.data() + kBlockResult);
}

void ParamBlock::setResult(std::uint16_t value) {
  putWord(bytes.data() + kBlockResult, value);
}

FarPtr EngineEntries::entry(std::size_t n) const {
  if (n >= kEngineEntryCount) return {};
  // Entry 3, for example, is read from bytes 12 to 15, offset word first.
  return getFarPtr(bytes.data() + 4 * n);
}

EngineClient::EngineClient(InterruptVectorTable& vectorTable, FarMemory& farMemory,
                           const Environment& environment)
    : vectors(vectorTable), memory(farMemory), env(environment) {
  // From here on the far addresses stand for these member arrays themselves, which is how data
  // written by the engine shows up in the client without a copying step.
  blockAddress = memory.map(block.bytes.data(), block.bytes.size());
  entriesAddress = memory.map(entries.bytes.data(), entries.bytes.size());
  textAddress = memory.map(text.data(), text.size());
  keyBufferAddress = memory.map(keyBuffer.data(), keyBuffer.size());
  flagWordVariable = memory.map(flagWordAddress.data(), flagWordAddress.size());
  labelTableAddress = memory.map(labelTable.data(), labelTable.size());
  for (std::size_t i = 0; i < labelTexts.size(); ++i) {
    labelTextAddresses[i] = memory.map(labelTexts[i].data(), labelTexts[i].size());
  }
}

EngineClient::~EngineClient() {
  // Each mapping made by the constructor is removed by its host pointer while the arrays still
  // exist. The FarMemory object is held by reference and must therefore outlive the client.
  memory.unmap(block.bytes.data());
  memory.unmap(entries.bytes.data());
  memory.unmap(text.data());
  memory.unmap(keyBuffer.data());
  memory.unmap(flagWordAddress.data());
  memory.unmap(labelTable.data());
  for (auto& label : labelTexts) memory.unmap(label.data());
}

bool engineSignaturePresent(const InterruptVectorTable& vectors, const FarMemory& memory,
                            std::uint8_t number) {
  const FarPtr handler = vectors.get(number).address;
  if (handler.isNull()) return false;
  // Asks for the handler's first 9 bytes, 3 before the signature and 6 of it, so the comparison
  // below stays within memory that was resolved.
  const std::uint8_t* code = memory.resolve(handler, kSignatureOffset + kEngineSignature.size());
  if (code == nullptr) return false;
  return std::memcmp(code + kSignatureOffset, kEngineSignature.data(), kEngineSignature.size()) ==
         0;
}

void locateEngine(EngineClient& client) {
  if (!client.firstCall) return;
  // Cleared before the search, so the outcome is final either way: an engine installed later in
  // the run is not noticed.
  client.firstCall = false;
  client.interruptNumber = findEngineInterrupt(client.env);
  client.absent = !engineSignaturePresent(client.vectors, client.memory, client.interruptNumber);
}

bool engineAbsent(EngineClient& client) {
  locateEngine(client);
  return client.absent;
}

std::uint16_t engineCall(EngineClient& client, std::uint16_t code) {
  if (engineAbsent(client)) {
    // The block gets the same value as the caller, so code that looks at block.result() afterwards
    // does not find a stale or cleared word.
    client.block.setResult(kEngineAbsentResult);
    return kEngineAbsentResult;
  }
  Registers registers;
  registers.ax = code;
  registers.es = client.blockAddress.segment;
  registers.bx = client.blockAddress.offset;
  // The answer comes back in the block; the registers are not looked at after the interrupt.
  client.vectors.raise(client.interruptNumber, registers);
  return client.block.result();
}

std::uint16_t engineOpen(EngineClient& client) {
  client.block.clear();
  return engineCall(client, enginefn::kOpen);
}

std::uint16_t engineGetEntries(EngineClient& client) {
  client.block.clear();
  // The engine writes its table straight into client.entries through this address, which is what
  // brings the entry functions to life.
  client.block.setPointer(kBlockPointerA, client.entriesAddress);
  return engineCall(client, enginefn::kGetEntries);
}

std::uint16_t engineClose(EngineClient& client) {
  client.block.clear();
  return engineCall(client, enginefn::kClose);
}

std::uint16_t engineOpenWindow(EngineClient& client, const WindowDescription& window) {
  ParamBlock& b = client.block;
  b.clear();
  b.setWord(1, window.kind);
  b.setWord(2, window.top);
  b.setWord(3, window.left);
  // Words 4 and 5 are sums of origin and size: top 5 with 10 rows gives 15.
  b.setWord(4, static_cast<std::uint16_t>(window.top + window.rows));
  b.setWord(5, static_cast<std::uint16_t>(window.left + window.columns));
  b.setWord(6, window.rows);
  b.setWord(7, window.columns);
  b.setWord(8, 0);
  // The colour word's low byte is split into two nibbles: 0x17 puts 1 in word 9 and 7 in word 10.
  b.setWord(9, static_cast<std::uint16_t>((window.colourWord >> 4) & 0x0F));
  b.setWord(10, static_cast<std::uint16_t>(window.colourWord & 0x0F));
  // Without a title the pointer keeps the zeros from clear().
  if (!window.title.empty()) b.setPointer(kBlockPointerB, stageText(client, window.title));
  // Bit 8 lies outside both nibbles: 0x117 gives 1 here, 0x17 gives 0xE1.
  b.setWord(11, (window.colourWord & 0x100) != 0 ? 1 : 0xE1);
  b.setPointer(kBlockPointerC, FarPtr{});
  b.setWord(12, 0);
  b.setWord(13, 10);
  return engineCall(client, enginefn::kOpenWindow);
}

std::uint16_t engineCloseWindow(EngineClient& client, std::uint16_t window) {
  client.block.clear();
  client.block.setWord(1, window);
  return engineCall(client, enginefn::kCloseWindow);
}

std::uint16_t enginePutText(EngineClient& client, std::uint16_t window, std::uint16_t row,
                            std::uint16_t column, std::uint8_t attribute, std::string_view text) {
  ParamBlock& b = client.block;
  b.clear();
  b.setWord(1, window);
  b.setWord(2, row);
  b.setWord(3, column);
  b.setWord(4, attribute);
  b.setPointer(kBlockPointerB, stageText(client, text));
  return engineCall(client, enginefn::kPutText);
}

std::string engineGetText(EngineClient& client, std::uint16_t window, std::uint16_t row) {
  ParamBlock& b = client.block;
  b.clear();
  // Emptied first, so that a call which writes nothing, as with an absent engine, gives an empty
  // string and not the text of an earlier call.
  client.text.fill('\0');
  b.setWord(1, window);
  b.setWord(2, row);
  b.setPointer(kBlockPointerB, client.textAddress);
  engineCall(client, enginefn::kGetText);
  // Forces an end within the buffer even if the engine filled it completely; at most 255
  // characters are returned.
  client.text.back() = '\0';
  return stagedText(client);
}

std::string engineGetTextRange(EngineClient& client, std::uint16_t window, std::uint16_t row,
                               std::uint16_t firstColumn, std::uint16_t lastColumn) {
  ParamBlock& b = client.block;
  b.clear();
  // Cleared for the same reason as in engineGetText, since the result word is ignored here too.
  client.text.fill('\0');
  b.setWord(1, window);
  b.setWord(2, row);
  b.setWord(3, firstColumn);
  b.setWord(4, lastColumn);
  b.setPointer(kBlockPointerB, client.textAddress);
  engineCall(client, enginefn::kGetTextRange);
  client.text.back() = '\0';
  return stagedText(client);
}

std::uint16_t engineScroll(EngineClient& client, std::uint16_t code, std::uint16_t window) {
  ParamBlock& b = client.block;
  b.clear();
  b.setWord(1, window);
  b.setWord(2, 0);
  b.setWord(3, 1);
  return engineCall(client, code);
}

std::uint16_t engineClearWindow(EngineClient& client, std::uint16_t window) {
  client.block.clear();
  client.block.setWord(1, window);
  return engineCall(client, enginefn::kClearWindow);
}

std::uint16_t engineShowCursor(EngineClient& client, std::uint16_t window) {
  client.block.clear();
  client.block.setWord(1, window);
  return engineCall(client, enginefn::kShowCursor);
}

std::uint16_t engineCreateKeyLabels(EngineClient& client) {
  client.block.clear();
  client.block.setWord(1, 23);
  return engineCall(client, enginefn::kCreateKeyLabels);
}

// Rebuilds all ten labels and their table on every call. The texts and the table live in the
// client, so the addresses handed over stay valid after the call returns.
std::uint16_t engineSetKeyLabels(EngineClient& client, std::uint16_t handle,
                                 const std::array<KeyLabel, 10>& labels) {
  constexpr std::size_t kLabelWidth = 6;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto& text = client.labelTexts[i];
    text.fill('\0');
    const std::string& label = labels[i].text;
    const std::size_t n = std::min(label.size(), kLabelWidth);
    std::memcpy(text.data(), label.data(), n);
    // Pads to six with blanks: "SAVE" gets two. Bytes 6 and 7 of the 8-byte text remain zero and
    // end it.
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(n),
              text.begin() + static_cast<std::ptrdiff_t>(kLabelWidth), ' ');
    // Entries are 10 bytes apart: label 3 starts at byte 30 with its text's far address, followed
    // by three words.
    std::uint8_t* entry = client.labelTable.data() + 10 * i;
    putFarPtr(entry, client.labelTextAddresses[i]);
    putWord(entry + 4, label.empty() ? 1 : 5);
    putWord(entry + 6, kLabelWidth);
    putWord(entry + 8, 0);
  }
  client.block.clear();
  client.block.setWord(1, handle);
  client.block.setPointer(kBlockPointerB, client.labelTableAddress);
  return engineCall(client, enginefn::kSetKeyLabels);
}

std::uint16_t engineShowKeyLabels(EngineClient& client, std::uint16_t handle) {
  client.block.clear();
  client.block.setWord(1, handle);
  return engineCall(client, enginefn::kShowKeyLabels);
}

void entryPutCharAtCursor(EngineClient& client, std::uint16_t window, std::uint8_t character,
                          std::uint8_t attribute) {
  callEntry(client, 0, {window, character, attribute});
}

std::uint16_t entryWindowFlags(EngineClient& client, std::uint16_t window) {
  // Zeroed first, so that if entry 1 is unfilled or writes nothing, the address read below is null
  // and not one left from an earlier window.
  client.flagWordAddress.fill(0);
  callEntry(client, 1, {window, client.flagWordVariable.offset, client.flagWordVariable.segment});
  const FarPtr flags = getFarPtr(client.flagWordAddress.data());
  // The address comes from the engine, so it is resolved for the two bytes needed before being
  // read.
  const std::uint8_t* word = flags.isNull() ? nullptr : client.memory.resolve(flags, 2);
  return word == nullptr ? 0 : getWord(word);
}

void entrySetKeyWindow(EngineClient& client, std::uint16_t window) {
  callEntry(client, 2, {window});
}

std::uint16_t entryGetKey(EngineClient& client, std::uint16_t mode) {
  return callEntry(client, 3,
                   {client.keyBufferAddress.offset, client.keyBufferAddress.segment, mode});
}

void entrySetCursor(EngineClient& client, std::uint16_t window, std::uint16_t row,
                    std::uint16_t column) {
  callEntry(client, 4, {window, row, column});
}

// Polls first, so a key already waiting is returned without touching the key window. Window 0
// skips the flag check and goes straight to the wait. While the entry table is unfilled, both key
// calls give 0 and this returns 0 at once instead of waiting.
std::uint16_t readKey(EngineClient& client, std::uint16_t window) {
  const std::uint16_t waiting = entryGetKey(client, kKeyNoWait);
  if (waiting != 0) return waiting;
  if (window != 0 && (entryWindowFlags(client, window) & kEngineFlagKeys) == 0) {
    entrySetKeyWindow(client, window);
  }
  return entryGetKey(client, kKeyWait);
}

}  // namespace kvr7
