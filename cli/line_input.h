// Standard input as kvr7c reads it: one line at a time (the prompt's command lines and the
// answers to its questions).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace kvr7 {

class TerminalKeyboard;
struct FdByteReader;

// A line is read to its LF and returned without the LF; a CR before the LF is dropped, as DOS
// text mode drops it.  Only the first kKeptBytes bytes of a line are kept: the length of a longer
// line still shows that it is too long, and the rest of it is consumed.
class LineInput {
 public:
  static constexpr std::size_t kKeptBytes = 1024;
  virtual ~LineInput() = default;
  // False at the end of the input when no byte of a line was left.
  virtual bool readLine(std::string& line) = 0;
  // A command line typed at the prompt, which an editor keeps for recall; else as readLine.
  virtual bool readCommandLine(std::string& line) { return readLine(line); }
};

// A file descriptor (standard input).  It reads byte by byte, so that nothing beyond the line is
// taken from a descriptor that a DOS shell started with "!" reads next.  When standard input is
// the terminal that the keyboard holds in raw mode, the keyboard is suspended while a line is
// typed so that the terminal edits and echoes it as usual.
//
// SIGTERM or SIGHUP (on Windows a closed console) ends a read that waits, as the end of the input
// does.  Where a waiting read cannot be broken off (a pipe on Windows) a thread of its own reads
// each byte while the program waits for it in the waiter.
class FdLineInput final : public LineInput {
 public:
  FdLineInput(int fd, TerminalKeyboard* terminal);
  ~FdLineInput() override;
  FdLineInput(const FdLineInput&) = delete;
  FdLineInput& operator=(const FdLineInput&) = delete;
  bool readLine(std::string& line) override;

 private:
  // The next byte; false at the end of the input, after a failed read, or when the ending
  // signal broke off a read that waited.
  bool readByte(char& byte);

  int fd_;
  TerminalKeyboard* terminal_;            // nullptr unless fd is the keyboard's terminal
  std::shared_ptr<FdByteReader> reader_;  // the reading thread's side, where there is one
};

// Lines from a text, for tests.
class StringLineInput final : public LineInput {
 public:
  explicit StringLineInput(std::string text = {}) : text_(std::move(text)) {}
  void append(const std::string& more) { text_ += more; }
  bool readLine(std::string& line) override;
  bool atEnd() const { return pos_ >= text_.size(); }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

// Lines typed in a UTF-8 terminal, turned into the code page 932 the program works in (so a
// file name typed in Japanese names the same file the program shows).
class Utf8LineInput final : public LineInput {
 public:
  explicit Utf8LineInput(LineInput& source) : source_(source) {}
  bool readLine(std::string& line) override;
  bool readCommandLine(std::string& line) override;

 private:
  LineInput& source_;
};

// Adds one byte of a line being read; false when the byte ends the line.
bool appendLineByte(std::string& line, char byte);

}  // namespace kvr7
