// The program's output streams: standard output, standard error and the console itself.
//
// The programs write CP932 bytes; the stream converts them at the boundary for the terminal
// (OutputCodepage).  The console stream is the terminal even when standard output is redirected
// (DOS "CON"); while the window engine is open for drawing it is redirected to the engine's
// screen.  Tests replace the sinks and read back the bytes exactly as written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/text.h"

namespace kvr7 {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Writes CP932 bytes.
  virtual void write(std::string_view cp932) = 0;
  virtual void flush() {}
  // Blanks out a text overwritten in place that is still shown where no later line will cover it
  // (ProgressStream); other streams have nothing to clear.
  virtual void clearProgress() {}
  // Something else (a shell the program ran) has left the terminal's cursor at the start of a
  // line; a stream that keeps the column starts it afresh.
  virtual void cursorAtLineStart() {}
};

// A text that is overwritten in place by the next one: it ends in CR and holds no LF ("WAIT\r",
// "Load = 12 line\r" and the blanks that wipe them).
bool isProgressText(std::string_view cp932);

// Where the texts that are overwritten in place show: on standard output when it is a terminal,
// else on the controlling terminal, else nowhere, so that a log or a pipe gets none of them.
class ProgressStream final : public OutputStream {
 public:
  // sink: where progress shows (nullptr: nowhere); apart: sink is not standard output, so the
  // lines that follow on standard output do not cover what it shows.
  ProgressStream(OutputStream* sink, bool apart) : sink_(sink), apart_(apart) {}
  void write(std::string_view cp932) override;
  void flush() override;
  // Apart from standard output: blanks over the widest text shown since the last clear, then CR.
  void clearProgress() override;
  void cursorAtLineStart() override {
    shownWidth_ = 0;
    if (sink_ != nullptr) sink_->cursorAtLineStart();
  }

 private:
  OutputStream* sink_;
  bool apart_;
  std::size_t shownWidth_ = 0;  // 0 when nothing but blanks is shown
};

// Standard output for the texts of a transfer: the texts overwritten in place go to the progress
// stream, every other text to standard output (after the progress shown apart is cleared).
class ReportStream final : public OutputStream {
 public:
  ReportStream(OutputStream& out, OutputStream& progress) : out_(out), progress_(progress) {}
  void write(std::string_view cp932) override;
  void flush() override { out_.flush(); }

 private:
  OutputStream& out_;
  OutputStream& progress_;
};

// Writes every byte to descriptor fd, going on after an interrupted or partial write.  A failing
// descriptor (a closed pipe, a full disk) drops the rest: the programs have nowhere else to say so.
void writeAll(int fd, std::string_view bytes);

// A terminal that takes its text as characters rather than bytes (the Windows console, whose
// byte writes go through a code page of its own): true when descriptor fd is one, made ready to
// follow the cursor and colour sequences the programs write.  Always false on POSIX systems,
// whose terminals take bytes in the encoding the output code page names.
bool startCharacterTerminal(int fd);
// Shows UTF-8 text on such a terminal, all of it (the rest is dropped when the terminal fails).
void writeCharacters(int fd, std::string_view utf8);

// Writes to a file descriptor, converting to the chosen code page.  On a terminal that takes
// characters the CP932 text is shown as the characters it stands for, whatever the code page:
// the code page is for bytes that go to a file, a pipe or a byte terminal.
class FdOutputStream final : public OutputStream {
 public:
  FdOutputStream(int fd, OutputCodepage codepage);
  void write(std::string_view cp932) override;
  void flush() override {}

 private:
  int fd_;
  OutputCodepage codepage_;
  bool characters_;  // fd is a terminal that takes characters
  Cp932Decoder decoder_;
};

// Keeps what was written (CP932, unconverted), for tests.
class CapturedOutputStream final : public OutputStream {
 public:
  void write(std::string_view cp932) override { text_.append(cp932); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// Sends what is written to a function (the window engine's console while it draws).
class RedirectableOutputStream final : public OutputStream {
 public:
  explicit RedirectableOutputStream(OutputStream& normal) : normal_(normal) {}
  void write(std::string_view cp932) override;
  void flush() override { normal_.flush(); }
  void redirect(std::function<void(std::string_view)> sink) { sink_ = std::move(sink); }
  void restore() { sink_ = nullptr; }

 private:
  OutputStream& normal_;
  std::function<void(std::string_view)> sink_;
};

// Passes everything on and keeps the column the text leaves the cursor in (one column per CP932
// byte; CR and LF go back to 0, escape sequences take none), so that a line editor knows where
// its line starts on the terminal.
class ColumnTrackingStream final : public OutputStream {
 public:
  explicit ColumnTrackingStream(OutputStream& inner) : inner_(inner) {}
  void write(std::string_view cp932) override;
  void flush() override { inner_.flush(); }
  void clearProgress() override { inner_.clearProgress(); }
  void cursorAtLineStart() override {
    column_ = 0;
    lineText_.clear();
    inner_.cursorAtLineStart();
  }
  std::size_t column() const { return column_; }
  // The text written since the line began (escape sequences left out; at most kLineTextBytes).
  const std::string& lineText() const { return lineText_; }
  static constexpr std::size_t kLineTextBytes = 512;

 private:
  OutputStream& inner_;
  std::size_t column_ = 0;
  std::string lineText_;
  enum class Escape { None, Started, Sequence } escape_ = Escape::None;
};

struct Console {
  OutputStream& out;  // standard output
  OutputStream& err;  // standard error
  // The console (terminal), even when standard output is redirected; kvr7c's progress texts.
  OutputStream& con;
};

// printf into a std::string (CP932 formats and arguments pass through unchanged).  mingw-w64's
// compiler checks "printf" formats against the old Windows runtime's; the C99 one we build with
// (%zu, %lld) is its "gnu_printf".
#ifdef __MINGW32__
std::string format(const char* fmt, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
#endif

}  // namespace kvr7
