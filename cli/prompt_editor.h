// The line typed at the KVR7C> prompt on a terminal, edited in place.
//
// Keys come from the PC keyboard (an extended key as 0 and its scan code): Left, Right, Home and
// End move in the line, Backspace and Delete take a character out, ESC empties the line, Up and
// Down bring back the command lines typed earlier in the run, and F1 and F3 copy one character
// or the rest of the last command line from the place of the cursor, as the DOS console's template
// keys did.  Enter ends the line; Ctrl-D on an empty line ends the input.  A line holds at most
// kCommandLength characters (CP932 bytes): a key that would make it longer rings the bell.  The
// line is drawn on the terminal as it is edited, wrapped at the terminal's width; its bytes are
// CP932 as the program works in them, whatever the terminal types (UTF-8 keys are converted).
// When the program was stopped (Ctrl-Z) and has gone on, the terminal shows the shell's lines:
// the prompt and the line being typed are drawn again below them, so that what runs is what is
// seen.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cli/line_input.h"
#include "platform/clock/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"

namespace kvr7 {

struct PromptTerminal {
  Keyboard& keyboard;
  Clock& clock;
  OutputStream& echo;                   // where the line is drawn
  std::function<std::size_t()> column;  // the cursor's column when a line starts
  std::function<std::size_t()> width;   // the terminal's columns
  bool utf8Keys = true;                 // keys arrive as UTF-8 (else as code page 932)
  // What stands on the terminal's line before the line being typed (the prompt); {}: nothing.
  std::function<std::string()> lineText = {};
};

class PromptEditor final : public LineInput {
 public:
  explicit PromptEditor(PromptTerminal terminal) : t_(std::move(terminal)) {}
  // An answer (Y/N): edited the same way, not kept for recall.
  bool readLine(std::string& line) override;
  // A command line: kept for Up and Down (and F1, F3) in the lines after it.
  bool readCommandLine(std::string& line) override;
  const std::vector<std::string>& history() const { return history_; }

 private:
  enum class Outcome { Editing, Entered, Ended };

  bool edit(std::string& line);
  int nextKey();
  void drawAgain();
  Outcome takeKey(int code);
  void takeExtended(int scanCode);
  void takeByte(unsigned char byte);
  bool continuesCharacter(unsigned char byte) const;
  void flushPendingKey();
  void insert(const std::string& cp932);
  void recall(std::size_t index);
  void copyFromTemplate(bool rest);

  std::size_t previousChar(std::size_t at) const;
  std::size_t nextChar(std::size_t at) const;
  std::size_t width() const;
  std::string moveText(std::size_t from, std::size_t to) const;
  void moveTo(std::size_t position);
  void redraw();

  PromptTerminal t_;
  std::vector<std::string> history_;
  std::size_t recalled_ = 0;     // index into history_; history_.size() is the line being typed
  std::string typedLine_;        // the line being typed while earlier ones are recalled
  std::string text_;             // CP932
  std::size_t cursor_ = 0;       // byte index into text_, at a character's start
  std::size_t drawnCursor_ = 0;  // where the terminal's cursor stands, in columns from the start
  std::size_t drawnLength_ = 0;  // columns of the line as last drawn
  std::size_t startColumn_ = 0;
  std::string lineStart_;  // the prompt, as it stood before the line
  std::uint64_t retakenSeen_ = 0;
  std::string pendingKey_;  // the first bytes of a character typed in more than one byte
};

}  // namespace kvr7
