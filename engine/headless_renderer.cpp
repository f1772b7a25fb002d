/*
 * Keeps a copy of the last picture for inspection and plays scripted keys from one first-in,
 * first-out queue.
 */
#include "engine/headless_renderer.h"

#include "platform/base/text.h"

namespace kvr7 {

bool HeadlessRenderer::open() {
  open_ = true;
  ++opens_;
  return true;
}

void HeadlessRenderer::present(const ScreenImage& image) {
  image_ = image;
}

int HeadlessRenderer::takeKey() {
  if (keys_.empty()) return -1;
  const int code = keys_.front();
  keys_.pop_front();
  return code;
}

void HeadlessRenderer::pressExtended(std::uint8_t scanCode) {
  // An extended key takes two takeKey calls: 0, then the scan code.
  keys_.push_back(0);
  keys_.push_back(scanCode);
}

void HeadlessRenderer::type(std::string_view utf8) {
  // The cast keeps bytes from 0x80 up from turning negative, like takeKey's -1.
  for (const char c : sjis(utf8)) keys_.push_back(static_cast<unsigned char>(c));
}

std::vector<std::string> HeadlessRenderer::rows() const {
  std::vector<std::string> out;
  for (int r = 0; r < kScreenRows; ++r) out.push_back(image_.utf8Row(r));
  return out;
}

}  // namespace kvr7
