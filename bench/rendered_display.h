#pragma once

#include <cstddef>

#include "platform/terminal/terminal_renderer.h"
#include "terminal/display.h"

namespace labelwright::bench {

// The real terminal renderer turning each frame into bytes, kept in memory: what the program
// would write to the terminal, without the write.
class RenderedDisplay : public Display {
 public:
  void show(const ScreenGrid& cells, const CursorState& cursor) override {
    bytes_ += renderer_.render(cells, cursor).size();
    ++frames_;
  }
  std::size_t bytes() const { return bytes_; }
  std::size_t frames() const { return frames_; }

 private:
  TerminalRenderer renderer_;
  std::size_t bytes_ = 0;
  std::size_t frames_ = 0;
};

}  // namespace labelwright::bench
