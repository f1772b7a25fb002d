// The PC keyboard as DOS shows it to a program: one key code at a time, without echo; an extended
// key (function keys, arrows, Delete, ...) arrives as 0 followed by its scan code at the next read.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/scan_codes.h"

namespace kvr7 {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key code is waiting (kbhit).
  virtual bool keyWaiting() = 0;
  // The waiting key code (getch without echo); -1 when none is waiting.  Never waits.
  virtual int takeKey() = 0;
  // A handle that is signalled when a key is typed, for the clock's waits to sleep on; none when
  // there is nothing to watch.
  virtual WaitHandle waitHandle() const { return {}; }
  // Reads what has been typed without waiting or decoding (the clock calls it when waitHandle() is
  // readable); true when bytes were taken in.  The keys come out of keyWaiting()/takeKey() as
  // usual.
  virtual bool takeInTyped() { return false; }
  // False for a keyboard on which no key can ever come.
  virtual bool canType() const { return true; }
  // When a key held back for a moment (a lone ESC waiting for the rest of a sequence) will come
  // out without anything more typed; kNoKeyDue when none is held.  A wait for a key sleeps until
  // then at the latest.
  virtual std::uint64_t keyDueUs() const { return kNoKeyDue; }
  static constexpr std::uint64_t kNoKeyDue = ~std::uint64_t{0};
  // Forgets every key typed so far, those still held back included (before a question whose
  // answer must not come from keys typed earlier).
  virtual void discardTyped() {
    while (keyWaiting()) takeKey();
  }
  // True when the terminal has something to be done that the next look at the keyboard
  // (keyWaiting) does: a stop to follow, the terminal to take again after the program went on, a
  // resized screen to draw.  A wait that may be left for the keyboard ends for it.
  virtual bool needsLook() const { return false; }
  // Takes an ESC typed while the keyboard holds the keys back (kvr7 while its screen cannot be
  // shown), with the keys typed before it, so that ESC still breaks off a running operation;
  // false when there is none.
  virtual bool takeHeldEscape() { return false; }
  // How often the terminal has been taken again after the program was stopped and went on: what
  // was drawn on it meanwhile is the shell's, so a line being typed is drawn again.
  virtual std::uint64_t terminalRetaken() const { return 0; }
};

// Waits for a key through the clock (Clock::waitForInput) and returns it.
int waitForKey(Keyboard& keyboard, Clock& clock);

// A keyboard on which no key is ever pressed (no controlling terminal).
class NoKeyboard final : public Keyboard {
 public:
  bool keyWaiting() override { return false; }
  int takeKey() override { return -1; }
  bool canType() const override { return false; }
};

// Keys pressed at given times on a clock, for tests.  A key becomes available once the clock has
// reached its time; an extended key is given as two codes (0, scan code).
class ScriptedKeyboard final : public Keyboard {
 public:
  explicit ScriptedKeyboard(const Clock& clock) : clock_(clock) {}
  void press(int code, std::uint64_t atUs = 0) { keys_.push_back({atUs, code}); }
  void pressExtended(std::uint8_t scanCode, std::uint64_t atUs = 0);
  bool keyWaiting() override;
  int takeKey() override;
  std::size_t remaining() const { return keys_.size(); }

 private:
  struct Key {
    std::uint64_t atUs;
    int code;
  };
  const Clock& clock_;
  std::deque<Key> keys_;
};

// The controlling terminal (/dev/tty) read without echo and without waiting for a line, while
// standard input and output stay as they are.  Terminal escape sequences of the function and
// cursor keys become 0 and the PC scan code.  The terminal's settings are restored on close.
class TerminalKeyboard final : public Keyboard {
 public:
  // How long a lone ESC waits for the rest of an escape sequence before it counts as ESC.
  static constexpr std::uint32_t kEscDelayMs = 50;

  // Opens /dev/tty; nullptr (and no error) when the process has no controlling terminal.
  // Without a clock a lone ESC counts as ESC as soon as nothing more has arrived with it.
  static std::unique_ptr<TerminalKeyboard> open();
  // As open(); a lone ESC waits up to kEscDelayMs on the clock for the rest of a sequence.
  static std::unique_ptr<TerminalKeyboard> open(Clock& clock);
  // The terminal device at path (tests give a pseudo-terminal); nullptr when it cannot be
  // opened or is not a terminal.  clock may be nullptr.
  static std::unique_ptr<TerminalKeyboard> openPath(const std::string& path, Clock* clock,
                                                    std::uint32_t escDelayMs = kEscDelayMs);
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;
  bool keyWaiting() override;
  int takeKey() override;
  // The terminal, while it is taken for keys (after the first poll, not suspended, in the
  // foreground) and has not hung up.
  WaitHandle waitHandle() const override;
  bool takeInTyped() override;
  void discardTyped() override;
  bool needsLook() const override;
  std::uint64_t terminalRetaken() const override { return retaken_; }
  // Puts the terminal back as found (also called by the destructor), e.g. before a shell runs.
  void suspend();
  void resume();
  // True while the terminal is held without echo and line editing.
  bool isRaw() const { return raw_; }
  // True when the characters typed come as their CP932 bytes whatever the terminal's encoding
  // (the Windows console hands over characters, converted here); false when they come as the
  // terminal sends them, in its own encoding.
  bool typesCp932() const;

 private:
  TerminalKeyboard(int fd, Clock* clock, std::uint32_t escDelayMs);
  void fill();
  void followSignals();
  bool readAvailable();
  void enterRaw();
  void leaveRaw();
  int fd_;
  bool raw_ = false;
  std::vector<unsigned char> saved_;  // struct termios as found
  KeyDecoder decoder_;
  Clock* clock_ = nullptr;
  bool suspended_ = false;
  bool hungUp_ = false;     // the terminal is gone: nothing more to read or watch
  bool keepSaved_ = false;  // the next enterRaw starts from saved_ (the terminal was changed)
  bool retakeDue_ = false;  // taken raw again after a stop: counted in retaken_
  std::uint64_t retaken_ = 0;
  std::uint64_t continuedSeen_ = 0;
};

}  // namespace kvr7
