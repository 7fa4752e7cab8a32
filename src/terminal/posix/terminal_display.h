#pragma once

#include "terminal/display.h"
#include "terminal/posix/terminal_renderer.h"
#include "terminal/posix/terminal_session.h"

namespace labelwright {

// The screen model shown on the terminal: the top left 80 x 25 cells. A terminal that is
// smaller gets a short notice instead, and the program waits until it has been enlarged.
class TerminalDisplay : public Display {
 public:
  explicit TerminalDisplay(TerminalSession& session);

  void show(const ScreenGrid& cells, const CursorState& cursor) override;

  // Paints the whole frame again when the terminal has been resized or continued.
  void checkResize();
  void enableSynchronizedUpdate() { renderer_.setSynchronizedUpdate(true); }

 private:
  void refresh();
  void waitUntilLargeEnough();

  TerminalSession& session_;
  TerminalRenderer renderer_;
  ScreenGrid cells_;
  CursorState cursor_;
  bool hasFrame_ = false;
};

}  // namespace labelwright
