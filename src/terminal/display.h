#pragma once

#include "terminal/screen_cell.h"

namespace labelwright {

// Where the screen model's cells become visible. `show` is called with the whole frame each
// time the program is about to wait (for a key, a pause, a tone or the printer) and the
// frame has changed since the last call; an implementation sends only what differs.
class Display {
 public:
  virtual ~Display() = default;
  virtual void show(const ScreenGrid& cells, const CursorState& cursor) = 0;
};

}  // namespace labelwright
