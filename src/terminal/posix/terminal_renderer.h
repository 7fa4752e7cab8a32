#pragma once

#include <cstdint>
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
  // The pen a cell needs: a blank needs only its background.
  Pen penForCell(const ScreenCell& cell) const;
  bool looksSame(const ScreenCell& a, const ScreenCell& b) const;
  void changePen(std::string& out, const Pen& target);
  std::string moveSequence(int row, int column) const;
  void reach(std::string& out, const ScreenGrid& cells, int row, int column);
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
  int cursorShown_ = -1;  // -1 unknown, else 0 or 1
};

}  // namespace labelwright
