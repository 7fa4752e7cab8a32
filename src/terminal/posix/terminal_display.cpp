/*
 * Keeps a copy of the latest frame and cursor, so that a resize can be answered by painting again
 * without the caller. Each paint first waits for a large enough terminal, then writes the
 * renderer's difference. A resize or the notice must invalidate the renderer before that, or the
 * difference would start from a picture the terminal no longer shows.
 */
#include "terminal/posix/terminal_display.h"

#include <string>

namespace labelwright {

TerminalDisplay::TerminalDisplay(TerminalSession& session)
    : session_(session), renderer_(RendererOptions{session.linuxConsole(), false}) {}

void TerminalDisplay::show(const ScreenGrid& cells, const CursorState& cursor) {
  cells_ = cells;
  cursor_ = cursor;
  hasFrame_ = true;
  if (session_.takeResize()) renderer_.invalidate();
  refresh();
}

void TerminalDisplay::checkResize() {
  if (!session_.takeResize()) return;
  renderer_.invalidate();
  if (hasFrame_) refresh();
}

void TerminalDisplay::refresh() {
  waitUntilLargeEnough();
  session_.write(renderer_.render(cells_, cursor_));
}

void TerminalDisplay::waitUntilLargeEnough() {
  for (;;) {
    TerminalSize size = session_.size();
    if (size.columns >= kScreenColumns && size.rows >= kScreenRows) return;
    std::string notice = "Labelwright needs 80 x 25, this terminal is " +
                         std::to_string(size.columns) + " x " + std::to_string(size.rows) + ".";
    if (notice.size() > static_cast<std::size_t>(size.columns)) {
      notice = "Needs 80 x 25";
      // At 10 columns this leaves "Needs 80 x", so the notice does not wrap.
      notice.resize(std::min<std::size_t>(notice.size(), static_cast<std::size_t>(size.columns)));
    }
    session_.write("\x1b[m\x1b[?25l\x1b[H\x1b[2J" + notice);
    renderer_.invalidate();
    // Keys typed meanwhile stay in the terminal's queue until the screen can be seen.
    while (!session_.takeResize())
      session_.wait(std::nullopt, false);
  }
}

}  // namespace labelwright
