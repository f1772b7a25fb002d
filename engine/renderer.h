// Where the engine's virtual screen goes.  The engine hands every new picture to its renderer;
// the renderer also owns the keys (it is the PC's keyboard while it draws).
#pragma once

#include "engine/screen_image.h"

namespace kvr7 {

// What a renderer draws from: the engine composes its picture only when it is asked for it.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  virtual const ScreenImage& picture() = 0;
};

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
  // The picture of source has changed.  A renderer may take it at once (the default) or when it
  // next shows the screen, so that many changes in a row cost one composition and one drawing.
  virtual void changed(PictureSource& source) { present(source.picture()); }
  virtual void beep() {}
};

}  // namespace kvr7
