// A renderer without a display, for tests and for runs without a terminal: it keeps the last
// picture (as UTF-8 rows and with every cell's attribute) and plays scripted keys as the PC's
// keyboard (a plain key as its byte, an extended key as 0 and its scan code).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "engine/renderer.h"
#include "platform/terminal/keyboard.h"

namespace kvr7 {

class HeadlessRenderer final : public Renderer, public Keyboard {
 public:
  // Renderer
  bool open() override;
  void close() override { open_ = false; }
  void present(const ScreenImage& image) override;
  void beep() override { ++beeps_; }

  // Keyboard
  bool keyWaiting() override { return !keys_.empty(); }
  int takeKey() override;

  // Scripted keys.
  void press(int code) { keys_.push_back(code); }
  void pressExtended(std::uint8_t scanCode);
  // Types UTF-8 text as its CP932 bytes, one key per byte.
  void type(std::string_view utf8);
  std::size_t keysLeft() const { return keys_.size(); }

  // The last picture.
  bool isOpen() const { return open_; }
  const ScreenImage& image() const { return image_; }
  std::string row(int r) const { return image_.utf8Row(r); }
  std::vector<std::string> rows() const;
  std::uint8_t attribute(int r, int c) const { return image_.at(r, c).attr; }
  const ScreenCell& cell(int r, int c) const { return image_.at(r, c); }
  ScreenCursor cursor() const { return image_.cursor; }
  int opens() const { return opens_; }
  int beeps() const { return beeps_; }

 private:
  bool open_ = false;
  ScreenImage image_;
  std::deque<int> keys_;
  int opens_ = 0, beeps_ = 0;
};

}  // namespace kvr7
