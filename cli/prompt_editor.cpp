#include "cli/prompt_editor.h"

#include "platform/terminal/signals.h"

#include <algorithm>

#include "cli/controller.h"
#include "platform/base/text.h"

namespace kvr7 {

namespace {

constexpr int kEnter = 13, kLineFeed = 10, kBackspace = 8, kEsc = 27, kCtrlD = 4;

std::string csi(std::size_t count, char final) {
  return "\x1b[" + std::to_string(count) + final;
}

// The bytes a UTF-8 sequence beginning with lead takes (1 for a byte that begins none).
std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

}  // namespace

bool PromptEditor::readLine(std::string& line) {
  const bool got = edit(line);
  signals::dropInterrupt();  // Ctrl-C while a line is typed breaks nothing off
  return got;
}

bool PromptEditor::readCommandLine(std::string& line) {
  recalled_ = history_.size();
  typedLine_.clear();
  const bool got = edit(line);
  signals::dropInterrupt();  // Ctrl-C while a line is typed breaks nothing off
  if (!got) return false;
  if (!line.empty() && (history_.empty() || history_.back() != line)) history_.push_back(line);
  return true;
}

bool PromptEditor::edit(std::string& line) {
  text_.clear();
  cursor_ = 0;
  drawnCursor_ = 0;
  drawnLength_ = 0;
  pendingKey_.clear();
  startColumn_ = t_.column ? t_.column() % width() : 0;
  lineStart_ = t_.lineText ? t_.lineText() : std::string();
  retakenSeen_ = t_.keyboard.terminalRetaken();
  for (;;) {
    const Outcome outcome = takeKey(nextKey());
    if (outcome == Outcome::Editing) continue;
    if (outcome == Outcome::Ended) return false;
    moveTo(text_.size());
    t_.echo.write("\r\n");
    t_.echo.flush();
    line = text_;
    return true;
  }
}

// The next key, as waitForKey gives it; the line is drawn again whenever the terminal has been
// taken again after a stop.
int PromptEditor::nextKey() {
  for (;;) {
    const bool waiting = t_.keyboard.keyWaiting();
    if (t_.keyboard.terminalRetaken() != retakenSeen_) {
      retakenSeen_ = t_.keyboard.terminalRetaken();
      drawAgain();
    }
    if (waiting) return t_.keyboard.takeKey();
    t_.clock.waitForInput(t_.keyboard.keyDueUs());
  }
}

// The cursor stands where the shell left it, at the start of a line after its own: the prompt and
// the line from there, the cursor at its place in the line.
void PromptEditor::drawAgain() {
  t_.echo.write("\r\x1b[J" + lineStart_);
  startColumn_ = lineStart_.size() % width();
  drawnCursor_ = drawnLength_ = 0;
  redraw();
  t_.echo.flush();
}

PromptEditor::Outcome PromptEditor::takeKey(int code) {
  if (code < 0) return Outcome::Editing;
  if (code == 0) {
    takeExtended(nextKey());
  } else if (code == kEnter || code == kLineFeed) {
    flushPendingKey();
    return Outcome::Entered;
  } else if (code == kCtrlD) {
    if (text_.empty()) return Outcome::Ended;
  } else if (code == kBackspace) {
    if (cursor_ > 0) {
      const std::size_t from = previousChar(cursor_);
      text_.erase(from, cursor_ - from);
      cursor_ = from;
      redraw();
    }
  } else if (code == kEsc) {
    text_.clear();
    cursor_ = 0;
    redraw();
  } else {
    takeByte(static_cast<unsigned char>(code));
  }
  t_.echo.flush();
  return Outcome::Editing;
}

void PromptEditor::takeExtended(int scanCode) {
  switch (scanCode) {
    case scan::kLeft:
      if (cursor_ > 0) moveTo(cursor_ = previousChar(cursor_));
      break;
    case scan::kRight:
      if (cursor_ < text_.size()) moveTo(cursor_ = nextChar(cursor_));
      break;
    case scan::kHome:
      moveTo(cursor_ = 0);
      break;
    case scan::kEnd:
      moveTo(cursor_ = text_.size());
      break;
    case scan::kDelete:
      if (cursor_ < text_.size()) {
        text_.erase(cursor_, nextChar(cursor_) - cursor_);
        redraw();
      }
      break;
    case scan::kUp:
      if (recalled_ > 0) recall(recalled_ - 1);
      break;
    case scan::kDown:
      if (recalled_ < history_.size()) recall(recalled_ + 1);
      break;
    case scan::kF1:
      copyFromTemplate(false);
      break;
    case scan::kF3:
      copyFromTemplate(true);
      break;
    default:
      break;  // other keys do nothing at the prompt
  }
}

// Printable bytes and the bytes of characters beyond ASCII; other control keys do nothing.
void PromptEditor::takeByte(unsigned char byte) {
  if (!pendingKey_.empty() && !continuesCharacter(byte)) flushPendingKey();
  if (pendingKey_.empty() && byte < 0x20) return;
  if (pendingKey_.empty() && byte < 0x80) {
    insert(std::string(1, static_cast<char>(byte)));
    return;
  }
  pendingKey_.push_back(static_cast<char>(byte));
  const auto lead = static_cast<unsigned char>(pendingKey_.front());
  const std::size_t length = t_.utf8Keys ? utf8Length(lead) : (isSjisLeadByte(lead) ? 2 : 1);
  if (pendingKey_.size() < length) return;
  std::string typed = pendingKey_;
  pendingKey_.clear();
  // A UTF-8 character becomes its CP932 bytes; a byte that begins none stays as it came.
  if (t_.utf8Keys && length > 1) typed = sjis(typed);
  insert(typed);
}

// Whether byte is the next byte of the character whose first bytes are waiting.
bool PromptEditor::continuesCharacter(unsigned char byte) const {
  if (t_.utf8Keys) return (byte & 0xC0) == 0x80;
  return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

// The first bytes of a character that was not completed go into the line as they came, as a
// terminal that reads lines would pass them on.
void PromptEditor::flushPendingKey() {
  if (pendingKey_.empty()) return;
  const std::string bytes = pendingKey_;
  pendingKey_.clear();
  insert(bytes);
}

void PromptEditor::insert(const std::string& cp932) {
  if (text_.size() + cp932.size() > kCommandLength) {
    t_.echo.write("\a");
    return;
  }
  const bool atEnd = cursor_ == text_.size();
  text_.insert(cursor_, cp932);
  cursor_ += cp932.size();
  if (!atEnd) {
    redraw();
    return;
  }
  // Typing at the end only adds the character.
  t_.echo.write(cp932);
  drawnCursor_ = drawnLength_ = text_.size();
  if ((startColumn_ + drawnCursor_) % width() == 0) t_.echo.write("\r\n");
}

void PromptEditor::recall(std::size_t index) {
  if (recalled_ == history_.size()) typedLine_ = text_;
  recalled_ = index;
  text_ = index < history_.size() ? history_[index] : typedLine_;
  cursor_ = text_.size();
  redraw();
}

// The characters of the last command line from the cursor's place on: one, or all that remain.
void PromptEditor::copyFromTemplate(bool rest) {
  if (history_.empty()) return;
  const std::string& last = history_.back();
  if (cursor_ >= last.size()) return;
  std::size_t end = last.size();
  if (!rest) {
    end = cursor_ + (isSjisLeadByte(static_cast<unsigned char>(last[cursor_])) ? 2 : 1);
  }
  const std::string copied = last.substr(cursor_, end - cursor_);
  // The template overwrites what stands at the cursor, as the DOS console's did.
  const std::size_t overwritten = std::min(copied.size(), text_.size() - cursor_);
  text_.erase(cursor_, overwritten);
  if (text_.size() + copied.size() > kCommandLength) {
    t_.echo.write("\a");
    redraw();
    return;
  }
  text_.insert(cursor_, copied);
  cursor_ += copied.size();
  redraw();
}

std::size_t PromptEditor::previousChar(std::size_t at) const {
  std::size_t i = 0, before = 0;
  while (i < at) {
    before = i;
    i += isSjisLeadByte(static_cast<unsigned char>(text_[i])) && i + 1 < text_.size() ? 2 : 1;
  }
  return before;
}

std::size_t PromptEditor::nextChar(std::size_t at) const {
  const bool lead = isSjisLeadByte(static_cast<unsigned char>(text_[at]));
  return std::min(text_.size(), at + (lead ? 2 : 1));
}

std::size_t PromptEditor::width() const {
  const std::size_t w = t_.width ? t_.width() : 80;
  return w == 0 ? 80 : w;
}

// The cursor motions from one place of the line to another (columns from its start).
std::string PromptEditor::moveText(std::size_t from, std::size_t to) const {
  const std::size_t w = width();
  const std::size_t fromRow = (startColumn_ + from) / w, toRow = (startColumn_ + to) / w;
  const std::size_t toColumn = (startColumn_ + to) % w;
  std::string motion;
  if (toRow < fromRow) motion += csi(fromRow - toRow, 'A');
  if (toRow > fromRow) motion += csi(toRow - fromRow, 'B');
  motion += "\r";
  if (toColumn > 0) motion += csi(toColumn, 'C');
  return motion;
}

void PromptEditor::moveTo(std::size_t position) {
  if (position == drawnCursor_) return;
  t_.echo.write(moveText(drawnCursor_, position));
  drawnCursor_ = position;
}

// Draws the whole line again from its start, clears what stood after it, and puts the cursor in
// its place.
void PromptEditor::redraw() {
  moveTo(0);
  std::string text = text_;
  text += "\x1b[J";
  t_.echo.write(text);
  drawnCursor_ = drawnLength_ = text_.size();
  // A line that ends at the last column leaves the cursor there until the next character: go on
  // to the next row, so that every motion starts from a known place.
  if (!text_.empty() && (startColumn_ + drawnCursor_) % width() == 0) t_.echo.write("\r\n");
  moveTo(cursor_);
}

}  // namespace kvr7
