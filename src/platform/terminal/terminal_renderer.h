#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "terminal/screen_cell.h"

namespace labelwright {

// How the terminal is driven; the defaults suit xterm and its descendants.
struct RendererOptions {
  // The Linux console shows bright colours as bold; others take SGR 90 to 97.
  bool boldForBright = false;
  // The terminal understands synchronized update marks (mode 2026).
  bool synchronizedUpdate = false;
};

// Turns frames of the screen model into ECMA-48 bytes for a terminal whose top left 80 x 25
// cells are ours. It remembers what the terminal shows and sends only what differs: cursor
// moves chosen by length, attribute changes by difference, erasures for runs of blanks.
//
// Every cell is drawn in its own colours, blanks included, because terminals differ in what an
// erase leaves in the cells: only the background of the pen (xterm, tmux), the whole pen (the
// Linux console, VTE, Konsole, which then draw the cursor in the foreground left there), or
// the default colours (GNU screen and others without background-colour erase). So an erase is
// used only with the default pen, where all three leave the same cells: the default colours.
// Coloured blanks are written as spaces.
class TerminalRenderer {
 public:
  explicit TerminalRenderer(RendererOptions options = {});

  void setSynchronizedUpdate(bool supported) { options_.synchronizedUpdate = supported; }

  // Forgets what the terminal shows: the next frame clears it and paints every cell.
  void invalidate();

  // The bytes that take the terminal from what it shows to `cells` with `cursor`.
  std::string render(const ScreenGrid& cells, const CursorState& cursor);

 private:
  // Select Graphic Rendition state as the terminal holds it.
  struct Pen {
    int foreground = 39;  // SGR code: 39 default, 30-37, 90-97
    int background = 49;  // SGR code: 49 default, 40-47
    bool bold = false;
    bool blink = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };

  Pen penFor(std::uint8_t attribute) const;
  static bool looksSame(const ScreenCell& a, const ScreenCell& b);
  void changePen(std::string& out, const Pen& target);
  std::string moveSequence(int row, int column) const;
  void moveCursorTo(std::string& out, const ScreenGrid& cells, int row, int column);
  void writeCell(std::string& out, int row, int column, const ScreenCell& cell);
  int eraseBlankRun(std::string& out, const ScreenGrid& cells, int row, int column);

  RendererOptions options_;
  bool known_ = false;  // whether `shown_`, the pen and the cursor reflect the terminal
  ScreenGrid shown_;
  Pen pen_;
  int row_ = 1;
  int column_ = 1;
  // After a character in column 80 the terminal holds the cursor there until the next
  // character, or moves it past the edge on a wider terminal: its column is not known.
  bool pendingWrap_ = false;
  std::optional<bool> cursorVisible_;  // as the terminal shows it; unknown after a clear
};

}  // namespace labelwright
