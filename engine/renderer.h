// Where the engine's virtual screen goes.  The engine hands every new picture to its renderer;
// the renderer also owns the keys (it is the PC's keyboard while it draws).
#pragma once

#include "engine/screen_image.h"

namespace kvr7 {

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Takes the display for drawing (the engine has been opened for drawing).  False when the
  // display cannot be taken; the engine then keeps its screen without showing it.
  virtual bool open() = 0;
  // Gives the display back as an ordinary terminal.
  virtual void close() = 0;
  // Shows the picture (cells and the text cursor).
  virtual void present(const ScreenImage& image) = 0;
  virtual void beep() {}
};

}  // namespace kvr7
