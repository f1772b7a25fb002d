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

#include "platform/text.h"

namespace kvr7 {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Writes CP932 bytes.
  virtual void write(std::string_view cp932) = 0;
  virtual void flush() {}
};

// Writes to a file descriptor, converting to the chosen code page.
class FdOutputStream final : public OutputStream {
 public:
  FdOutputStream(int fd, OutputCodepage codepage) : fd_(fd), codepage_(codepage) {}
  void write(std::string_view cp932) override;
  void flush() override {}

 private:
  int fd_;
  OutputCodepage codepage_;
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

struct Console {
  OutputStream& out;  // standard output
  OutputStream& err;  // standard error
  OutputStream& con;  // the console (terminal), even when standard output is redirected
};

// printf into a std::string (CP932 formats and arguments pass through unchanged).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kvr7
